// The install target, into a scratch prefix: the program, its data, a desktop
// entry and an icon, and the installed program finding its data by itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

bool is_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

uint32_t big_endian(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k) v = v << 8 | uint8_t(bytes[at + k]);
  return v;
}

}  // namespace

TEST(Install, PutsProgramDataDesktopEntryAndIconUnderThePrefixAndTheProgramFindsItsData) {
  std::string prefix = make_scratch_dir("prefix");
  std::string command = std::string("cmake --install '") + ZQ_TEST_BINARY_DIR + "' --prefix '" + prefix + "' >/dev/null";
  ASSERT_EQ(system(command.c_str()), 0) << command;

  EXPECT_EQ(access((prefix + "/bin/zq").c_str(), X_OK), 0);
  std::string share = prefix + "/share/";
  EXPECT_TRUE(is_file(share + "zq-simulator/zzzz.saf"));
  EXPECT_TRUE(is_file(share + "zq-simulator/rabbithill/terrain.hf"));
  EXPECT_FALSE(is_file(share + "zq-simulator/zq"));  // the program lives in bin/ only
  std::string entry = read_text_file(share + "applications/zq-simulator.desktop");
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
  EXPECT_NE(entry.find("\nExec=" + prefix + "/bin/zq\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=zq-simulator\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nCategories=Game;"), std::string::npos) << entry;
  // A 128 x 128 PNG with transparency (colour type 6, RGBA).
  std::string icon = read_text_file(share + "icons/hicolor/128x128/apps/zq-simulator.png");
  ASSERT_GT(icon.size(), 33u);
  EXPECT_EQ(icon.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(big_endian(icon, 16), 128u);
  EXPECT_EQ(big_endian(icon, 20), 128u);
  EXPECT_EQ(icon[25], 6);

  // Started from the prefix with no ZQ_HOME, it finds the installed data.
  std::string home = make_scratch_dir("home");
  std::string log = home + "/.local/share/ZQ Simulator/lastlog.txt";
  ProgramRun run = run_program_until({}, {"HOME=" + home, "XDG_DATA_HOME", "ZQ_HOME", "ZQ_GAME_DIR=" + prefix + "/bin"},
                                     log, "Starting the main loop\n", 0);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("Can't find game data"), std::string::npos) << run.err;
  EXPECT_NE(read_text_file(log).find("Starting the main loop\n"), std::string::npos);
  std::filesystem::remove_all(prefix);
}
