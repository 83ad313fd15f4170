/*
 * Checks the shared message buffer and the fatal exit: formatting replaces the old text, overlong
 * text is cut to fit, and a fatal error prints its text and exits with status 1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <unistd.h>

#include "base/messages.h"

namespace {

TEST(MessagesTest, FormatOverwritesTheBuffer) {
  format_message("Loading 3DS (%s)", "tulm.3ds");
  EXPECT_STREQ(MessageBuffer, "Loading 3DS (tulm.3ds)");
  format_message("OK\n");
  EXPECT_STREQ(MessageBuffer, "OK\n");
}

TEST(MessagesTest, OverlongMessageIsCutAtTheBufferEnd) {
  std::string name(5000, 'x');
  // Clears what an earlier message left, so the characters checked below come from this call.
  std::memset(MessageBuffer, 0, sizeof MessageBuffer);
  format_message("[%s]", name.c_str());
  EXPECT_EQ(std::strlen(MessageBuffer), kMessageBufferSize - 1);
  EXPECT_EQ(MessageBuffer[0], '[');
  EXPECT_EQ(MessageBuffer[kMessageBufferSize - 2], 'x');
  EXPECT_EQ(MessageBuffer[kMessageBufferSize - 1], '\0');
}

TEST(MessagesDeathTest, FatalErrorPrintsItsTextAndExitsWithOne) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        fatal_error("Error in %s !\n", "tulm.3ds");
      },
      ::testing::ExitedWithCode(1), "^Error in tulm\\.3ds !\n$");
}

TEST(MessagesDeathTest, OverlongFatalTextIsCutNotOverrun) {
  // 1023 characters in all, then the buffer's terminator.
  const std::string expected = "^No objects in file " + std::string(1023 - 19, 'y') + "$";
  // The opening words take 19 characters, so 1004 of the 3000 y's fit and the " !\n" at the end is
  // lost.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        std::string name(3000, 'y');
        fatal_error("No objects in file %s !\n", name.c_str());
      },
      ::testing::ExitedWithCode(1), expected);
}

}  // namespace
