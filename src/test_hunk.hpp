// Test helper for the hunk-application tests: fills the hunk store directly
// with a hand-written hunk, laid out as the patch reader stores one (old
// header '*', old lines, separator '=', new lines, sentinel '^').
#pragma once

#include <string>
#include <vector>

#include "pch.hpp"

// Each line is its kind followed by its text: "-gone\n", " ctx\n", "+last"
// (no newline).
struct test_hunk {
  std::vector<std::string> texts;
  std::vector<char*> lines;
  std::vector<std::uint32_t> lengths;
  std::vector<char> kinds;

  test_hunk(line_no old_first, const std::vector<std::string>& old_side, line_no new_first,
            const std::vector<std::string>& new_side, const char* function = nullptr) {
    auto add = [&](char kind, std::string text) {
      kinds.push_back(kind);
      texts.push_back(std::move(text));
    };
    add('*', "*** header\n");
    for (const auto& line : old_side) add(line[0], line.substr(1));
    add('=', "--- header\n");
    for (const auto& line : new_side) add(line[0], line.substr(1));
    add('^', "");
    for (auto& text : texts) {
      lines.push_back(text.empty() ? nullptr : text.data());
      lengths.push_back(static_cast<std::uint32_t>(text.size()));
    }
    hunk.p_line = lines.data();
    hunk.p_len = lengths.data();
    hunk.p_Char = kinds.data();
    hunk.hunkmax = static_cast<line_no>(kinds.size());
    hunk.p_end = static_cast<line_no>(kinds.size()) - 2;
    hunk.p_old_first = old_first;
    hunk.p_ptrn_lines = static_cast<line_no>(old_side.size());
    hunk.p_new_first = new_first;
    hunk.p_new_lines = static_cast<line_no>(new_side.size());
    hunk.p_hunk_start = 10;
    hunk.hunk_function_text = const_cast<char*>(function);
  }
  ~test_hunk() {
    hunk.p_line = nullptr;
    hunk.p_len = nullptr;
    hunk.p_Char = nullptr;
    hunk.p_end = -1;
    hunk.hunk_function_text = nullptr;
  }
  test_hunk(const test_hunk&) = delete;
  test_hunk& operator=(const test_hunk&) = delete;
};
