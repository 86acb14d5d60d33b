// Data sources, data links and the connection's dataset handling.
#include <gtest/gtest.h>

#include "platform/data/custom_connection.h"
#include "platform/data/data_source.h"
#include "platform/data/fake_dataset_test_support.h"

namespace data {
namespace {

using testing::FakeDataSet;

// Logs each hook call as text, so a test can compare the exact order of notices with a list.
class RecordingLink : public TDataLink {
 public:
  std::vector<std::string> seen;

 protected:
  void ActiveChanged() override { seen.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { seen.push_back(Editing() ? "editing" : "browsing"); }
  // Not calling the base matters: it would forward to RecordChanged(nullptr) and add a "record -"
  // entry. The base DataSetScrolled would likewise add "changed".
  void DataSetChanged() override { seen.push_back("changed"); }
  void DataSetScrolled(int distance) override { seen.push_back("scrolled " + std::to_string(distance)); }
  void RecordChanged(TField* field) override { seen.push_back("record " + (field ? field->FieldName() : "-")); }
};

TEST(DataLinks, FollowTheDatasetsStateAndRecords) {
  FakeDataSet ds(nullptr, {{"Name", ftString, 10}});
  ds.AddRow({"Ann"});
  ds.AddRow({"Bob"});
  TDataSource source(nullptr);
  source.SetDataSet(&ds);
  RecordingLink link;
  // Attaching logs nothing, because the dataset is still closed and the link starts out inactive.
  link.SetDataSource(&source);
  int state_changes = 0;
  source.OnStateChange = [&](TDataSource*) { ++state_changes; };
  ds.Open();
  ds.Next();
  link.Edit();  // AutoEdit puts the dataset into edit mode
  EXPECT_EQ(ds.State(), dsEdit);
  ds.FieldByName("Name")->SetAsString("Bo");
  ds.Post();
  // The entry "record -" is a notice with a null field, meaning the whole record, and comes with
  // entering edit mode. "record Name" comes from setting the field.
  EXPECT_EQ(link.seen, (std::vector<std::string>{"active", "changed", "scrolled 1", "editing", "record -",
                                                 "record Name", "browsing", "changed"}));
  EXPECT_EQ(state_changes, 3);  // browse on open, edit, browse after the post

  link.seen.clear();
  ds.DisableControls();
  ds.First();
  ds.Next();
  EXPECT_TRUE(link.seen.empty());
  ds.EnableControls();
  EXPECT_EQ(link.seen, (std::vector<std::string>{"changed"})) << "one change after the controls come back";
  ds.Close();
  // The dataset was only browsing, so the link has no editing change to report after this one.
  EXPECT_EQ(link.seen.back(), "inactive");
}

// Keeps the connection state in a plain flag. GetConnected must be overridden: the base answers
// false, so SetConnected(false) would return without disconnecting.
class FakeConnection : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;
  bool connected = false;

 protected:
  void DoConnect() override { connected = true; }
  void DoDisconnect() override { connected = false; }
  bool GetConnected() override { return connected; }
};

// Covers two rules of SetConnected in turn: the closing order with its client notices, then the
// deferral while loading. The first part leaves the connection closed, which the second relies on.
TEST(CustomConnection, DisconnectClosesDatasetsLastFirstAndLoadingDefersConnect) {
  FakeConnection db(nullptr);
  FakeDataSet a(nullptr, {{"X", ftString, 4}}), b(nullptr, {{"X", ftString, 4}});
  std::vector<std::string> order;
  a.BeforeClose = [&](TDataSet*) { order.push_back("a"); };
  b.BeforeClose = [&](TDataSet*) { order.push_back("b"); };
  db.RegisterDataSet(&a);
  db.RegisterDataSet(&b);
  std::vector<bool> told;
  // The address of order serves only as the key that identifies this client; it is not used as an
  // object.
  db.RegisterClient(&order, [&](bool connecting) { told.push_back(connecting); });
  db.SetConnected(true);
  a.Open();
  b.Open();
  db.SetConnected(false);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(a.Active());
  EXPECT_EQ(told, (std::vector<bool>{true, false}));

  db.BeginLoading();
  // While loading, the request is only stored: DoConnect has not run, so the flag stays false.
  db.SetConnected(true);
  EXPECT_FALSE(db.connected) << "applied by Loaded";
  db.Loaded();
  EXPECT_TRUE(db.connected);
}

}  // namespace
}  // namespace data
