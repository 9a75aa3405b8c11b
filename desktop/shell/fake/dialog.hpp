#pragma once
// Dialogs that answer from a script and record what they were asked.

#include <mutex>
#include <vector>

#include "shell/dialog.hpp"

namespace velmora::shell::fake {

class FakeDialogs final : public Dialogs {
 public:
  // Answers every save dialog with `answer` (initially: cancelled), at once.
  void answer_with(std::function<SaveDialogResult(const SaveDialogOptions&)> answer);
  void save_file(SaveDialogOptions options, std::function<void(SaveDialogResult)> done) override;
  std::vector<SaveDialogOptions> asked() const;

 private:
  mutable std::mutex mutex_;
  std::function<SaveDialogResult(const SaveDialogOptions&)> answer_;
  std::vector<SaveDialogOptions> asked_;
};

}  // namespace velmora::shell::fake
