// The files of /usr/share/doc/tulm, checked the same way in an installed
// tree and in the Debian package: the copyright in Debian's machine-readable
// form with the licence of LICENSE, and the changelog in Debian's form,
// compressed as Debian asks and read back by dpkg's own parser.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "install/install_util.h"

// The licence's own words, as LICENSE gives them: from its permission notice
// to the end.
inline std::string licence_permission_text() {
  const std::string licence = read_text(std::filesystem::path(TULM_SOURCE_DIR) / "LICENSE");
  const std::size_t at = licence.find("Permission is hereby granted");
  return at == std::string::npos ? std::string() : licence.substr(at);
}

inline void expect_package_docs(const std::filesystem::path& doc) {
  namespace fs = std::filesystem;
  const std::string copyright = read_text(doc / "copyright");
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u)
      << copyright;
  for (const char* line : {"\nUpstream-Name: tulm\n", "\nFiles: *\nCopyright: 2026 the tulm authors\nLicense: Expat\n"})
    EXPECT_TRUE(has(copyright, line)) << line << " not in:\n" << copyright;
  const std::string licence = licence_permission_text();
  ASSERT_GT(licence.size(), 900u);
  EXPECT_EQ(expat_text_of(copyright), licence);
  EXPECT_TRUE(has(read_text(fs::path(TULM_SOURCE_DIR) / "LICENSE"), "\nCopyright (c) 2026 the tulm authors\n"));

  // gzip -9n: no file name (flags 0) and no time stamp in the header, the
  // most compression (extra flags 2).
  const fs::path changelog = doc / "changelog.gz";
  const std::string bytes = read_text(changelog);
  ASSERT_GE(bytes.size(), 10u) << changelog;
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), 0x1f);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[1]), 0x8b);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[3]), 0) << "a file name or other field in the header";
  EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << "a time stamp in the header";
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[8]), 2) << "not compressed with -9";
  const std::string text = gunzip_text(changelog);
  EXPECT_EQ(text.rfind("tulm (" TULM_VERSION ") ", 0), 0u) << text;
  // Signed by the maintainer the build was given.
  const std::string maintainer = build_setting("TULM_PACKAGE_MAINTAINER");
  ASSERT_FALSE(maintainer.empty());
  EXPECT_TRUE(has(text, "\n -- " + maintainer + "  ")) << text;

  const CommandResult parsed = run_command({"sh", "-c", "gzip -dc \"$0\" | dpkg-parsechangelog -l -", changelog.string()});
  if (parsed.status == 127) return;  // no dpkg-parsechangelog (dpkg-dev)
  EXPECT_EQ(parsed.status, 0) << parsed.output;
  EXPECT_TRUE(has(parsed.output, "\nVersion: " TULM_VERSION "\n")) << parsed.output;
  EXPECT_TRUE(has(parsed.output, "\nMaintainer: " + maintainer + "\n")) << parsed.output;
}
