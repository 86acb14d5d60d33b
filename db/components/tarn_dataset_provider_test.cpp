// Provider support and the update object link of the dataset over a cursor.
#include "db/components/dataset_test_support.h"
#include "db/engine/core/raise_error.h"

namespace tarn::testing_support {
namespace {

using namespace data;

// These tests cover the provider side of a dataset and the link to its update object. The first
// test sends updates through the OnUpdateRecord handler, then turns two caught exceptions into a
// chain of update errors. The second uses this minimal object, which just stores the dataset it is
// given, so that the test can see whom the datasets' SetUpdateObject and destructor leave it with.
class TTestUpdateObject : public TTarnDataSetUpdateObject {
 public:
  TTestUpdateObject() : TTarnDataSetUpdateObject(nullptr) {}
  TTarnDataSet* GetDataSet() const override { return dataset_; }
  void SetDataSet(TTarnDataSet* dataset) override { dataset_ = dataset; }

 private:
  TTarnDataSet* dataset_ = nullptr;
};

TEST_F(DataSetOverCursorTest, ProviderUpdatesAndErrors) {
  auto ds = NewDataSet();
  EXPECT_TRUE(ds->PSIsSQLSupported());
  EXPECT_FALSE(ds->PSUpdateRecord(ukModify, ds.get())) << "no OnUpdateRecord";
  TUpdateKind seen = ukDelete;
  ds->Events.OnUpdateRecord = [&](TDataSet*, TUpdateKind kind, TUpdateAction& action) {
    seen = kind;
    action = uaApplied;
  };
  EXPECT_TRUE(ds->PSUpdateRecord(ukInsert, ds.get()));
  EXPECT_EQ(seen, ukInsert);

  // PSGetUpdateException takes an exception_ptr, so the engine error has to be raised and caught
  // first.
  std::exception_ptr engine_error;
  try {
    RaiseEngineError(9729);
  } catch (...) {
    engine_error = std::current_exception();
  }
  auto first = ds->PSGetUpdateException(engine_error, nullptr);
  EXPECT_EQ(first->ErrorCode(), 9729);
  EXPECT_EQ(first->PreviousError(), 0);
  // Passing the first error as the previous one hands on its code: 9729 becomes PreviousError
  // here, while a plain exception has no engine code and gives 0.
  auto second = ds->PSGetUpdateException(std::make_exception_ptr(rtl::Exception("plain")), first.get());
  EXPECT_EQ(second->ErrorCode(), 0);
  EXPECT_EQ(second->PreviousError(), 9729);
  EXPECT_EQ(second->Message(), "plain");
}

TEST_F(DataSetOverCursorTest, AnUpdateObjectServesOneDatasetAtATime) {
  auto a = NewDataSet();
  auto b = NewDataSet();
  TTestUpdateObject object;
  a->SetUpdateObject(&object);
  EXPECT_EQ(object.GetDataSet(), a.get());
  b->SetUpdateObject(&object);
  EXPECT_EQ(object.GetDataSet(), b.get());
  EXPECT_EQ(a->UpdateObject(), nullptr);
  b.reset();
  EXPECT_EQ(object.GetDataSet(), nullptr) << "a freed dataset lets its object go";
}

}  // namespace
}  // namespace tarn::testing_support
