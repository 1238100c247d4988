// Turns what a person asks for (a length, piece sizes, folders, segments, what is
// present) into a description layout for the writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "description/description_writer.h"

namespace orvane_tool {

struct LayoutPlan {
  std::uint64_t length = 0;
  std::vector<std::uint64_t> pieceSizes;  // in order; the last one repeats to fill the length
  unsigned perFolder = 0;                 // pieces per folder; 0: all at the top
  unsigned levels = 1;                    // folder levels when perFolder > 0
  std::string top;                        // a first folder level above those; empty: none
  std::string h, p;                       // module form, UTF-8
  std::uint64_t segment = 1 << 20;        // bytes per index record
  std::uint64_t present = 0;              // leading bytes claimed present
  bool allPending = false;
  std::uint32_t time = 0;  // piece times, seconds since 1970
};

// False with `problem` set when the plan cannot be laid out.
bool MakeLayout(const LayoutPlan& plan, orvane::DescriptionLayout* layout, std::string* problem);

}  // namespace orvane_tool
