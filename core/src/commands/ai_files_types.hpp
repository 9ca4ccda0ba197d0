#pragma once

#include "models/ai_files.hpp"

namespace kestrane::commands {

using models::ai_files_module;
using models::AiPromptAsset;
using models::AiPromptAssets;
using models::AiSessionFile;
using models::AiSessionKind;

}  // namespace kestrane::commands
