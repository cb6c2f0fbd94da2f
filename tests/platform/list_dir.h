// A temporary folder as the working directory of a test that runs the list
// store over the real files, under the list file's fixed name.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "store/record.h"

// A temporary folder as the working directory, for the list file's fixed
// name; the old one is back and the folder gone at the end.
class ListDir {
 public:
  ListDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "doorfaults.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
      return;
    }
    dir_ = pattern;
    before_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~ListDir() {
    if (!dir_.empty()) {
      std::filesystem::current_path(before_);
      std::filesystem::remove_all(dir_);
    }
  }
  ListDir(const ListDir&) = delete;
  ListDir& operator=(const ListDir&) = delete;

  bool ok() const { return !dir_.empty(); }
  const std::filesystem::path& path() const { return dir_; }
  std::string Read(const std::filesystem::path& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream whole;
    whole << in.rdbuf();
    return whole.str();
  }
  // The list file's bytes from `from` on.
  std::string Bytes(std::size_t from = 0) const {
    std::ifstream in(dir_ / store::kListFileName, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::ostringstream whole;
    whole << in.rdbuf();
    return whole.str();
  }
  std::uintmax_t Size() const {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(dir_ / store::kListFileName, error);
    return error ? 0 : size;
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path before_;
};
