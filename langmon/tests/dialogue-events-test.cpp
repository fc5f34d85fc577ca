// The error dialogue's named events as the answering side creates them: their names,
// auto-reset and not signalled, the alert open to every user and the answers to their
// creator only, the same objects the monitor opens, and whose answers are trusted.
#include "langmon/dialogue-events.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/handles.h"

namespace {

using orvena::dialogue::DialogueEvent;

class DialogueEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ns_ = "dlgev" + std::to_string(getpid());
    setenv("ORVENA_NS", ns_.c_str(), 1);
  }
  std::string ns_;
};

TEST_F(DialogueEvents, NamesFollowThePrinter) {
  const struct {
    DialogueEvent which;
    const char16_t* name;
  } cases[] = {{DialogueEvent::alert, u"Global\\Card 1_eve_alert"},
               {DialogueEvent::ack, u"Global\\Card 1_eve_ack"},
               {DialogueEvent::retry, u"Global\\Card 1_eve_retry"},
               {DialogueEvent::abort, u"Global\\Card 1_eve_abort"},
               {DialogueEvent::resume, u"Global\\Card 1_eve_continue"}};
  for (const auto& c : cases) EXPECT_TRUE(orvena::dialogue::dialogue_event_name(u"Card 1", c.which) == c.name);
}

// Anyone who could set an answer event would answer for the user at the desktop: only
// the alert is everyone's.
TEST_F(DialogueEvents, CreatedAutoResetUnsignalledTheAnswersForTheirCreatorOnly) {
  const struct {
    DialogueEvent which;
    const char* file;  // the shared-memory object behind it
    mode_t mode;
  } cases[] = {{DialogueEvent::alert, "Global.Card_eve_alert", 0666},
               {DialogueEvent::ack, "Global.Card_eve_ack", 0600},
               {DialogueEvent::retry, "Global.Card_eve_retry", 0600},
               {DialogueEvent::abort, "Global.Card_eve_abort", 0600},
               {DialogueEvent::resume, "Global.Card_eve_continue", 0600}};
  for (const auto& [which, shm, mode] : cases) {
    const std::u16string name = orvena::dialogue::dialogue_event_name(u"Card", which);
    const mode_t old_mask = umask(077);  // the creator's umask must not narrow the access
    HANDLE created = orvena::dialogue::create_dialogue_event(u"Card", which);
    umask(old_mask);
    ASSERT_NE(created, nullptr);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(created, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "created signalled";

    // The monitor's side: opened by name with wait and set access, set, taken once.
    HANDLE opened = OpenEventW(orvena::dialogue::kDialogueEventAccess, FALSE, name.c_str());
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(SetEvent(opened));
    EXPECT_EQ(WaitForSingleObject(created, 1000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(created, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "not auto-reset";

    // A second creator (another answering program) gets the same event.
    HANDLE again = orvena::dialogue::create_dialogue_event(u"Card", which);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    SetEvent(again);
    EXPECT_EQ(WaitForSingleObject(opened, 1000), static_cast<DWORD>(WAIT_OBJECT_0));

    struct stat info {};
    const std::string file = "/dev/shm/" + ns_ + "." + shm;
    ASSERT_EQ(stat(file.c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_mode & 0777, mode) << file;

    CloseHandle(again);
    CloseHandle(opened);
    CloseHandle(created);
  }
}

// An answer event counts only when its creator is the job's user, the system account
// or the checking process's own account; here the test runs as root, and the event is
// handed to other owners as another user's creation would be.
TEST_F(DialogueEvents, AnAnswerEventIsTrustedOnlyFromTheJobsUserOrAnAdministrator) {
  ASSERT_EQ(geteuid(), 0u) << "the owners are changed by chown";
  const struct {
    const char* name;
    uid_t owner;
    const char16_t* job_user;
    bool trusted;
    const char16_t* owner_name;
  } cases[] = {{"the job's user", 65534, u"nobody", true, u"nobody"},
               {"another user", 65534, u"root", false, u"nobody"},
               {"another user, job of unknown user", 65534, u"", false, u"nobody"},
               {"the system account", 0, u"nobody", true, u"root"},
               {"an account the system does not know", 54321, u"54321", false, u"?"}};
  const std::string file = "/dev/shm/" + ns_ + ".Global.Card_eve_retry";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE event = orvena::dialogue::create_dialogue_event(u"Card", DialogueEvent::retry);
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(chown(file.c_str(), c.owner, c.owner), 0) << file;
    std::u16string owner;
    EXPECT_EQ(orvena::dialogue::trusted_answer_event(event, c.job_user, &owner), c.trusted);
    EXPECT_TRUE(owner == c.owner_name);
    CloseHandle(event);
  }
  std::u16string owner;
  EXPECT_FALSE(orvena::dialogue::trusted_answer_event(nullptr, u"root", &owner)) << "no event, no answer";
}

}  // namespace
