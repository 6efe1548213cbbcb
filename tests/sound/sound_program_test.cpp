// The program's audio choices: the system device, no sound, and recording
// each tic's mixed audio to a file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "test_support.h"

namespace {

std::string log_path(const std::string& home) { return home + "/.local/share/ZQ Simulator/lastlog.txt"; }

// `then` seconds after loading: a loaded machine runs few tics in that time,
// and the engines' voices start a tenth of a second in.
ProgramRun run_on_track(const std::string& home, std::vector<std::string> args, double then = 1.5) {
  args.insert(args.begin(), {"--track", "rabbithill"});
  return run_program_until(args, {"HOME=" + home, "XDG_DATA_HOME", "ZQ_HOME", "SDL_AUDIODRIVER=dummy"},
                           log_path(home), "Max loading delay was", then);
}

}  // namespace

TEST(SoundProgram, RecordAudioWritesOneTicOfStereoBytesPerTic) {
  std::string home = make_scratch_dir("home");
  std::string file = home + "/ride.raw";
  ProgramRun run = run_on_track(home, {"--record-audio", file}, 5);
  EXPECT_EQ(run.status, 0) << run.err;
  std::string log = read_text_file(log_path(home));
  EXPECT_NE(log.find("] Opening readback audio...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Audio opened!\n"), std::string::npos);
  EXPECT_EQ(log.find("waveOut"), std::string::npos);
  EXPECT_NE(log.find("] Closing audio\n"), std::string::npos);
  struct stat s = {};
  ASSERT_EQ(stat(file.c_str(), &s), 0);
  EXPECT_GT(s.st_size, 0);
  EXPECT_EQ(s.st_size % 1380, 0);
  // The rider's bike waits at the start with its engine running: the file is not silence.
  std::string bytes = read_text_file(file);
  size_t sounding = 0;
  for (char c : bytes) sounding += (unsigned char)c < 118 || (unsigned char)c > 138;
  EXPECT_GT(sounding, bytes.size() / 100) << sounding << " of " << bytes.size();
}

TEST(SoundProgram, OpensTheSystemDeviceUnlessToldNotTo) {
  std::string home = make_scratch_dir("home");
  ProgramRun run = run_on_track(home, {});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string log = read_text_file(log_path(home));
  EXPECT_NE(log.find("] Opening waveOut audio...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Found a dummy\n"), std::string::npos);
  EXPECT_NE(log.find("] Waveout mixahead: 125\n"), std::string::npos);
  EXPECT_NE(log.find("] Audio opened!\n"), std::string::npos);
  EXPECT_NE(log.find("] Closing audio\n"), std::string::npos);

  std::string quiet_home = make_scratch_dir("home");
  run = run_on_track(quiet_home, {"--nosound"});
  EXPECT_EQ(run.status, 0) << run.err;
  log = read_text_file(log_path(quiet_home));
  EXPECT_EQ(log.find("Opening"), std::string::npos) << log;
  EXPECT_NE(log.find("] Can't close audio, not open\n"), std::string::npos);
}
