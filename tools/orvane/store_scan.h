// What a store holds: every description file where the module looks, inspected, with
// the local paths of its piece files in the h and p folders; and which piece files more
// than one description names, since the module writes whatever a description says and
// two contents in one file overwrite each other.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "description/content_id.h"
#include "inspection.h"

namespace orvane_tool {

// The folder below the store's h and p folders that holds the pieces of a content
// made with mkdesc's default folders: the id text without braces.
std::string ContentFolderName(const orvane::ContentId& id);

struct StoredContent {
  std::string idText;
  std::string file;  // the description file, local form
  Inspection inspection;
  bool hasManifest = false;             // <file>.sums is there
  std::vector<std::string> pieceFiles;  // local paths in h and p, each once
};

struct StoreScan {
  std::string folder;                   // the description folder, local form
  std::vector<StoredContent> contents;  // ordered by id text
};

// The description folder where the module looks: <root>/Kelmar/cf.
std::string DescriptionFolder();

// Reads every file of `folder` whose name is a content id text as the module spells it
// (so locks, temporary files and manifests beside the descriptions are passed over).
// False with `problem` set when the folder cannot be read.
bool ScanStore(const std::string& folder, const orvane::DescriptionKey& key, StoreScan* scan, std::string* problem);

// Local paths of the piece files of a usable inspection, in h and in p, each once.
std::vector<std::string> PieceFilesOf(const Inspection& in);

struct SharedPieceFile {
  std::string path;                 // local form
  std::vector<std::string> others;  // ids of the other descriptions naming it
};

// Which descriptions of a scan name each piece file. Paths are compared as the file
// system does: normalised, and on Windows without regard to case.
class PieceFileIndex {
 public:
  explicit PieceFileIndex(const StoreScan& scan);
  // The files of `files` that descriptions other than the one at `self` name too.
  std::vector<SharedPieceFile> SharedBy(const std::vector<std::string>& files, const std::string& self) const;

 private:
  const StoreScan& scan_;
  std::unordered_map<std::string, std::vector<std::size_t>> byFile_;  // file key: the contents naming it
  std::vector<std::string> descriptionKeys_;                          // per content, its description's key
};

// The piece files of `in` that another description of the store names too; none when
// the store's folder cannot be read.
std::vector<SharedPieceFile> SharedWithStore(const Inspection& in);

// The other descriptions' ids, ", " between them.
std::string OtherIds(const SharedPieceFile& shared);

}  // namespace orvane_tool
