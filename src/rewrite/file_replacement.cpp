#include "rewrite/file_replacement.h"

#include <array>
#include <string_view>
#include <utility>

#include "database/record_layouts.h"

namespace cesort::rewrite {

void replaceDatabaseFiles(records::OpenFileList& files, run::CurrentStep& step) {
  step.enter(run::StepNumber::ReplaceAndRenumber);
  files.closeAllFiles();

  using Replacement = std::pair<std::string_view, std::string_view>;
  constexpr std::array<Replacement, 3> Replacements = {{
      {database::ReviewWorkFileName, database::ReviewFileName},
      {database::IndexWorkFileName, database::IndexFileName},
      {database::TitleWorkFileName, database::TitleFileName},
  }};
  for (const auto& [work, target] : Replacements) files.replaceFile(work, target);
  files.syncDirectory();

  // The renames took the work files away; this makes sure none is left.
  for (std::string_view work : database::WorkFileNames) files.deleteFile(work);
}

}  // namespace cesort::rewrite
