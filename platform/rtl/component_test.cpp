#include "platform/rtl/component.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

// Records the notifications it receives and the order of its own Loaded call.
class Probe : public TComponent {
 public:
  Probe(TComponent* owner, std::vector<std::string>* log, std::string tag)
      : TComponent(owner), log_(log), tag_(std::move(tag)) {}
  ~Probe() override { log_->push_back("free " + tag_); }
  void Loaded() override {
    TComponent::Loaded();
    log_->push_back("loaded " + tag_);
  }
  TComponent* watched = nullptr;

 protected:
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (op == opRemove && c == watched) {
      watched = nullptr;
      log_->push_back(tag_ + " saw removal");
    }
  }

 private:
  std::vector<std::string>* log_;
  std::string tag_;
};

TEST(Component, OwnerFreesLastCreatedFirstAndNotifiesWatchers) {
  std::vector<std::string> log;
  auto* root = new Probe(nullptr, &log, "root");
  auto* a = new Probe(root, &log, "a");
  auto* b = new Probe(root, &log, "b");
  Probe outsider(nullptr, &log, "outsider");
  outsider.watched = a;
  outsider.FreeNotification(a);
  EXPECT_EQ(root->ComponentCount(), 2);
  EXPECT_EQ(b->ComponentIndex(), 1);
  TComponent::Free(root);
  EXPECT_EQ(outsider.watched, nullptr);
  std::vector<std::string> want = {"free root", "free b", "free a", "outsider saw removal"};
  EXPECT_EQ(log, want);
}

// An owner that takes only components whose Tag is positive.
class PickyOwner : public TComponent {
 public:
  using TComponent::TComponent;
  std::vector<const TComponent*> asked;

 protected:
  void ValidateInsert(TComponent* c) override {
    asked.push_back(c);
    if (c->Tag() <= 0) throw EConvertError("refused");
  }
};

TEST(Component, ValidateInsertCanRefuseAComponent) {
  struct Case {
    int tag;
    bool accepted;
  } cases[] = {{1, true}, {0, false}, {-5, false}, {42, true}};
  for (const Case& c : cases) {
    TComponent first(nullptr);
    PickyOwner picky(nullptr);
    auto* child = new TComponent(&first);
    child->SetTag(c.tag);
    if (c.accepted) {
      picky.InsertComponent(child);
      EXPECT_EQ(child->Owner(), &picky) << c.tag;
      EXPECT_EQ(first.ComponentCount(), 0);
      EXPECT_EQ(picky.ComponentCount(), 1);
    } else {
      EXPECT_THROW(picky.InsertComponent(child), EConvertError) << c.tag;
      // A refusal leaves the component with its old owner.
      EXPECT_EQ(child->Owner(), &first);
      EXPECT_EQ(first.ComponentCount(), 1);
      EXPECT_EQ(picky.ComponentCount(), 0);
    }
    ASSERT_EQ(picky.asked.size(), 1u);
    EXPECT_EQ(picky.asked[0], child);
  }
}

TEST(Component, CreatingWithAnOwnerIsNotValidated) {
  PickyOwner picky(nullptr);
  auto* child = new TComponent(&picky);  // tag 0 would be refused by InsertComponent
  EXPECT_EQ(child->Owner(), &picky);
  EXPECT_TRUE(picky.asked.empty());
}

// An owner that takes only Kept components, and checks every insert.
class Kept : public TComponent {
 public:
  explicit Kept(TComponent* owner, int tag = 1) : TComponent(owner) { SetTag(tag); }
  std::string ClassName() const override { return "Kept"; }
};

class KindOwner : public TComponent {
 public:
  using TComponent::TComponent;
  std::string ClassName() const override { return "KindOwner"; }
  std::vector<std::string> seen;  // class names the check saw, then the notices

 protected:
  bool ChecksInserts() const override { return true; }
  void ValidateInsert(TComponent* c) override {
    seen.push_back("check " + c->ClassName());
    if (dynamic_cast<Kept*>(c) == nullptr) throw EConvertError("Cannot insert " + c->ClassName());
  }
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (op == opInsert) seen.push_back("insert " + c->ClassName());
  }
};

TEST(Component, TwoStepCreationLetsTheOwnerCheckTheFinishedObject) {
  KindOwner owner(nullptr);
  Kept* kept = Create<Kept>(&owner, 7);
  EXPECT_EQ(kept->Owner(), &owner);
  EXPECT_EQ(kept->Tag(), 7);
  EXPECT_EQ(owner.ComponentCount(), 1);
  // The check sees the class, then the owner hears of the insert.
  EXPECT_EQ(owner.seen, (std::vector<std::string>{"check Kept", "insert Kept"}));

  // A refused component is freed (the sanitizer sees no leak) and nothing joins.
  try {
    Create<TComponent>(&owner);
    ADD_FAILURE() << "accepted a TComponent";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot insert TComponent");
  }
  EXPECT_EQ(owner.ComponentCount(), 1);

  // The one-step path cannot show the owner the class: it creates nothing.
  try {
    new Kept(&owner);
    ADD_FAILURE() << "joined without the check";
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "KindOwner checks the components it owns: create them with Create");
  }
  EXPECT_EQ(owner.ComponentCount(), 1);

  // Other owners keep the one-step path, and Create without an owner makes a free component.
  TComponent plain(nullptr);
  Kept* direct = Create<Kept>(&plain);
  EXPECT_EQ(direct->Owner(), &plain);
  std::unique_ptr<Kept> lone(Create<Kept>(nullptr));
  EXPECT_EQ(lone->Owner(), nullptr);
  // The owner still frees what it took.
  TComponent::Free(kept);
  EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST(Component, NamesAreUniqueIgnoringCaseAndMustBeIdentifiers) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  a->SetName("tblImportData");
  auto* b = new TComponent(&owner);
  EXPECT_THROW(b->SetName("TBLIMPORTDATA"), EConvertError);
  EXPECT_THROW(b->SetName("1abc"), EConvertError);
  b->SetName("qryDoesContactExist");
  EXPECT_EQ(owner.FindComponent("QRYDOESCONTACTEXIST"), b);
  EXPECT_EQ(owner.FindComponent("missing"), nullptr);
}

TEST(Component, LoadingScopeCallsLoadedInCreationOrder) {
  std::vector<std::string> log;
  TComponent owner(nullptr);
  {
    LoadingScope scope;
    auto* x = scope.Add(new Probe(&owner, &log, "x"));
    scope.Add(new Probe(&owner, &log, "y"));
    EXPECT_TRUE(x->HasState(csLoading));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"loaded x", "loaded y"}));
  EXPECT_FALSE(owner.Components(0)->HasState(csLoading));
}

TEST(Component, FreeSetsDestroyingOnTheWholeTreeFirst) {
  struct Child : TComponent {
    using TComponent::TComponent;
    bool* saw;
    ~Child() override { *saw = HasState(csDestroying); }
  };
  bool saw = false;
  auto* root = new TComponent(nullptr);
  auto* child = new Child(root);
  child->saw = &saw;
  TComponent::Free(root);
  EXPECT_TRUE(saw);
}

}  // namespace
}  // namespace rtl
