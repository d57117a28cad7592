#include "rewrite/file_replacement.h"

#include <array>
#include <string_view>
#include <utility>

#include "base/record_layouts.h"

namespace cesort::rewrite {

void replaceDatabaseFiles(records::OpenFileList& files, base::CurrentStep& step) {
  step.enter(base::StepNumber::ReplaceAndRenumber);
  files.closeAllFiles();

  using Replacement = std::pair<std::string_view, std::string_view>;
  constexpr std::array<Replacement, 3> Replacements = {{
      {base::ReviewWorkFileName, base::ReviewFileName},
      {base::IndexWorkFileName, base::IndexFileName},
      {base::TitleWorkFileName, base::TitleFileName},
  }};
  for (const auto& [work, target] : Replacements) files.replaceFile(work, target);
  files.syncDirectory();

  // The renames took the work files away; this makes sure none is left.
  for (std::string_view work : base::WorkFileNames) files.deleteFile(work);
}

}  // namespace cesort::rewrite
