// The folder rules of a read as pure functions: the order, the completeness correction,
// the open side a read goes through.
#include "pieces/read_folders.h"

namespace orvane {

FolderOrder ReadFolderOrder(const FolderFacts& facts) {
  FolderOrder order;
  order.fresh = !facts.pending || facts.complete ? PREFER_H : PREFER_P;
  // The shortcut saves an open per piece while the h folder lacks a piece folder, but
  // still asks the h folder last; a kept piece that found the h folder lacking it
  // already skips it, and then the p folder alone is asked.
  order.hShortcut = !facts.pending && facts.hLacksFolder && (facts.lacking & PREFER_H) == 0;
  const std::uint32_t first = order.hShortcut ? PREFER_P : order.fresh;
  const std::uint32_t second = OtherFolder(first);
  // A folder already tried ends the trying: its file, or its absence, is what the
  // handle has for the piece.
  if ((facts.tried & first) == 0) {
    order.first = first;
    if ((facts.tried & second) == 0) order.second = second;
  }
  order.noOpen = facts.lacking | (facts.singleFile ? PREFER_P : 0u);
  order.sideWhenBoth = facts.pending ? PREFER_P : PREFER_H;
  order.oneFileFormOnly = facts.pending && facts.singleFile;
  return order;
}

CompletenessNote CompletenessAfterFind(bool pending, bool complete, std::uint32_t foundIn) {
  if (!pending) return CompletenessNote::UNCHANGED;
  if (foundIn == PREFER_H && !complete) return CompletenessNote::NOW_COMPLETE;
  if (foundIn == PREFER_P && complete) return CompletenessNote::NOW_INCOMPLETE;
  return CompletenessNote::UNCHANGED;
}

OsHandle ChosenSide(const FolderOrder& order, OsHandle hSide, OsHandle pSide) {
  const OsHandle preferred = order.sideWhenBoth == PREFER_P ? pSide : hSide;
  return IsValidHandle(preferred) ? preferred : order.sideWhenBoth == PREFER_P ? hSide : pSide;
}

}  // namespace orvane
