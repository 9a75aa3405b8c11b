/*
 * Checks that a program counts as installed by a package only when that package's file list in the
 * given folder has its exact path, using a made-up folder of lists.
 */
#include "updater/packaged.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;

TEST(Updater, AProgramInThePackagesFileListIsTheirs) {
  const fs::path info = fs::path(testing::TempDir()) / "velmora-dpkg-info";
  fs::remove_all(info);
  fs::create_directories(info);
  // The unnamed stream is closed at the end of the statement, so the list is complete on disk
  // before it is read.
  std::ofstream(info / "velmora.list") << "/.\n/usr\n/usr/lib/velmora\n/usr/lib/velmora/velmora\n"
                                          "/usr/lib/velmora/velmora-shell-init\n";
  std::ofstream(info / "velmora-extra.list") << "/opt/other/velmora\n";
  struct Case {
    const char* program;
    const char* package;
    bool theirs;
  } cases[] = {
      {"/usr/lib/velmora/velmora", "velmora", true},
      // A copy unpacked elsewhere, or a build, updates itself.
      {"/home/ada/velmora/usr/lib/velmora/velmora", "velmora", false},
      {"/opt/other/velmora", "velmora", false},
      {"/usr/lib/velmora/velmora", "other", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(installed_by_package(c.program, c.package, info), c.theirs) << c.program;
  // A missing folder of lists means "not installed by a package", not an error.
  EXPECT_FALSE(installed_by_package("/usr/lib/velmora/velmora", "velmora", info / "missing"));
  fs::remove_all(info);
}

}  // namespace
}  // namespace velmora::updater
