// The error dialogue's named events as the answering side creates them: their names,
// auto-reset and not signalled, open to every user for wait and set only, and the
// same objects the monitor opens.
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

TEST_F(DialogueEvents, CreatedAutoResetUnsignalledAndOpenToEveryUserForWaitAndSetOnly) {
  const struct {
    DialogueEvent which;
    const char* file;  // the shared-memory object behind it
  } cases[] = {{DialogueEvent::alert, "Global.Card_eve_alert"},
               {DialogueEvent::ack, "Global.Card_eve_ack"},
               {DialogueEvent::retry, "Global.Card_eve_retry"},
               {DialogueEvent::abort, "Global.Card_eve_abort"},
               {DialogueEvent::resume, "Global.Card_eve_continue"}};
  for (const auto& [which, shm] : cases) {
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
    EXPECT_EQ(info.st_mode & 0777, 0666u) << file;

    CloseHandle(again);
    CloseHandle(opened);
    CloseHandle(created);
  }
}

}  // namespace
