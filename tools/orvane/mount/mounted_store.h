// What a mount shows: every usable content of the store's description folder as a file
// named by its id, and the stretches of each that reads may serve. The listing is read
// again for each directory listing and for a new description looked up by its name.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "byte_ranges.h"
#include "config/settings.h"
#include "description/content_id.h"
#include "inspection.h"

namespace orvane_tool {

struct MountedContent {
  orvane::ContentId id{};
  std::uint64_t length = 0;
  ByteRanges claimed;  // what the records claim present (everything with --allow-pending)
  std::timespec changed{};
};

// Bytes written through the mount to one content: readable from then on, though the
// description does not claim them.
struct WrittenThrough {
  std::mutex lock;
  ByteRanges ranges;
};

class MountedStore {
 public:
  MountedStore(std::string folder, orvane::DescriptionKey key, bool allowPending);

  // Reads the folder again; false with `problem` set when it cannot be read.
  bool Rescan(std::string* problem);
  // The contents as of a fresh read of the folder (the last one when it fails).
  std::map<std::string, MountedContent> List();
  // The content named `name`; the folder is read again when the name is unknown but a
  // description of that name is there. False when there is none.
  bool Find(const std::string& name, MountedContent* content);
  // The content named `name` with its description read again now (what it claims
  // present may have grown since the listing). False when it cannot be read or no
  // longer fits the listed file.
  bool Reread(const std::string& name, MountedContent* content);
  // The writes through the mount to the content named `name`, kept while the mount lasts.
  std::shared_ptr<WrittenThrough> Written(const std::string& name);

  const std::string& Folder() const { return folder_; }

 private:
  bool Describe(const std::string& idText, const std::string& file, const Inspection& in, MountedContent* m) const;

  const std::string folder_;
  const orvane::DescriptionKey key_;
  const bool allowPending_;
  std::mutex lock_;
  std::map<std::string, MountedContent> contents_;
  std::map<std::string, std::shared_ptr<WrittenThrough>> written_;
};

}  // namespace orvane_tool
