// Keeps the process's settings as they are and puts every one of them back when it
// goes, so a test may change any setting without saving it by hand.
#pragma once

#include "config/settings.h"

namespace orvane {

class ScopedSettings {
 public:
  ScopedSettings() : saved_(TheSettings()) {}
  ~ScopedSettings() { TheSettings() = saved_; }
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

 private:
  Settings saved_;
};

}  // namespace orvane
