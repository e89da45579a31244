// Equivalencies defined by a select string: registered at creation, and on a new select
// string cleared of their members, their old registrations cancelled, the new string
// stored and registered.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "daemon/model/tests/ModelFixture.h"
#include "platform/rmf/RMErrors.h"

namespace {

// Stands in for the registration of select strings: the observing callback records each request as
// text and gives the owner an event registration, as a real one would leave behind. The tests
// create an equivalency through a builder on that observer, then change its select string or its
// members. They compare the recorded requests with the number of registrations cancelled. The
// callback captures this, so it reads the fixture's current selection whenever it runs.
class Selections : public ModelFixture {
 protected:
  Selections() {
    observing.observeSelections([this](const std::string &select, const std::string &className, ResBase *owner,
                                       bool chkCtrl) {
      // The owner mark appears only if createEquObj has already stored the new equivalency in
      // selection when it registers, so the creation test also checks that order.
      registered.push_back(select + " | " + className + (owner == selection ? " | owner" : "") +
                           (chkCtrl ? " | checked" : ""));
      // Each selection registers one event; its cancellation is what the test counts.
      EventRegistration record;
      record.registered = true;
      // The entry is pushed first, so ids start at 1.
      record.id = static_cast<uint32_t>(registered.size());
      owner->setRegEvntID(record);
    });
  }
  ModelBuilder observedBuilder() { return ModelBuilder(observing); }
  int cancelled() { return static_cast<int>(observing.unregistered().size()); }

  // Filled in by createEquObj through its output argument.
  Equivalency *selection = nullptr;
  std::vector<std::string> registered;
};

TEST_F(Selections, ANewSelectStringReplacesTheMembersAndTheRegistration) {
  const zv_resource_handle_t own = handle(EQU_CLASS, 900);
  ResList none;
  ASSERT_EQ(observedBuilder().createEquObj(&own, "S", "VEK.DB", "Name like 'a%'", ANY, 1, nullptr, nullptr, &none, selection,
                                   false),
            nullptr);
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0], "Name like 'a%' | VEK.DB | owner");
  registered.clear();

  Resource *found = resource(nullptr, dbClass, up(1));
  selection->updMbr(CHG_ADD, found, false, true);
  // The group takes its allowed nodes from the selection, so clearing the members must reach it as
  // well.
  RG *g = group("g", selection);
  ASSERT_EQ(selection->getMemberCnt(), 1u);

  selection->updSelStr("Name like 'b%'", selection->getClassId());
  EXPECT_EQ(selection->getMemberCnt(), 0u) << "the members found by the old string go";
  EXPECT_EQ(selection->getSelectStr(), "Name like 'b%'");
  EXPECT_EQ(cancelled(), 1) << "the old string's registrations are cancelled";
  EXPECT_EQ(registered, (std::vector<std::string>{"Name like 'b%' | VEK.DB | owner"}));
  EXPECT_TRUE(names(g->getAllowedNodes()).empty()) << "its group learns of the empty list";

  // This cancels the registration made for the second string, bringing the total to 2. The one
  // entry still recorded is that second string's, since the list was cleared after creation.
  selection->updSelStr("", selection->getClassId());
  EXPECT_EQ(cancelled(), 2);
  EXPECT_EQ(registered.size(), 1u) << "an empty string registers nothing";
  EXPECT_FALSE(selection->isSelect());
}

// Members listed in place of a selection: the selection's registrations end with it, so no
// later event of the selection changes the members.
TEST_F(Selections, ListedMembersEndTheSelectionsRegistrations) {
  const zv_resource_handle_t own = handle(EQU_CLASS, 902);
  ASSERT_EQ(observedBuilder().createEquObj(&own, "S", "VEK.DB", "Name like 'a%'", ANY, 1, nullptr, nullptr, nullptr,
                                           selection, false),
            nullptr);
  Resource *found = resource(nullptr, dbClass, up(1));
  selection->updMbr(CHG_ADD, found, false, true);
  Resource *listed = resource(nullptr, dbClass, up(2));
  ResList members;
  members.push_back(listed);
  // The listed resource replaces the one found by the selection, and the equivalency stops being a
  // selection.
  selection->updMbrs(&members, selection->getClassId());
  EXPECT_FALSE(selection->isSelect());
  EXPECT_EQ(cancelled(), 1) << "the selection's registration is cancelled with its string";
  EXPECT_EQ(names(selection->ResBase::getPtr(MBRS, false, false)), std::vector<std::string>{listed->rsrcName});

  // Changed to a selection again: the listed members go, nothing is cancelled twice.
  selection->updSelStr("Name like 'b%'", selection->getClassId());
  // The total stays at 1 because the listed members had no registration to cancel. The two
  // recorded requests are the one from creation and this new one.
  EXPECT_EQ(cancelled(), 1);
  EXPECT_EQ(registered.size(), 2u);
  EXPECT_EQ(selection->getMemberCnt(), 0u);
}

TEST_F(Selections, AFailedRegistrationComesBackAsTheCreatesError) {
  // Replaces the fixture's callback with one that fails, so the exception starts inside
  // createEquObj.
  observing.observeSelections([](const std::string &, const std::string &, ResBase *, bool) {
    throw dorv_rmf2v::RMOperError("regRsrcListBySlct", __LINE__, __FILE__, "register", EAGAIN);
  });
  const zv_resource_handle_t own = handle(EQU_CLASS, 901);
  cu_error_t *error = observedBuilder().createEquObj(&own, "S", "VEK.DB", "Name like 'a%'", ANY, 1, nullptr, nullptr, nullptr,
                                             selection, false);
  ASSERT_NE(error, nullptr) << "mapped to an error object, not thrown";
  // The caller owns the returned error object and has to release it.
  cu_rel_error_1(error);
  // The failure does not undo the creation: the output argument is set and the model finds the
  // equivalency by name.
  EXPECT_EQ(central.findRsrcByName(LISTEQU, "S"), selection) << "the equivalency made stays in the model";
  EXPECT_TRUE(selection->getInError()) << "in error, as its selection brings no member";
  EXPECT_FALSE(selection->isValid());
}

}  // namespace
