/*
 * Builds the built-in project templates: the fixed list of seven template descriptions, the
 * starter files each one writes into a new project, and that project's ".kestrane/project.toml".
 * Every text that differs by language is held as a Both pair, and the boolean that wants_chinese
 * derives from a locale picks one form. builtin_starter_files, outline_of and builtin_project_toml
 * each branch on the id by plain comparison, so an id with no branch ("blank", or any unknown id)
 * writes no starter files and lists an empty outline. The outline names must match the paths
 * builtin_starter_files writes, or the outline lists files that do not exist.
 */
#include "commands/template_builtin.hpp"

#include <algorithm>
#include <cstdio>

#include "models/project_toml.hpp"

namespace kestrane::commands {
namespace {

// Makes a Markdown top-level heading followed by a blank line, e.g. heading("Chapter 2") gives "#
// Chapter 2\n\n".
std::string heading(std::string_view title) { return "# " + std::string(title) + "\n\n"; }

// English and Chinese forms of one text.
struct Both {
  const char* english;
  const char* chinese;
  // The view points into a string literal, so it stays valid for as long as the program runs.
  std::string_view in(bool chinese_text) const { return chinese_text ? chinese : english; }
};

// The sheets below are written verbatim as whole starter files: outline, characters and world for
// the long novel, notes for the short story, cast for the screenplay.
constexpr Both outline_sheet{
    "# Outline\n\n## Synopsis\n\n\n\n## Themes\n\n\n\n## Plotlines\n\n### Main Plot\n\n\n\n### Subplot\n\n\n",
    "# 大纲\n\n## 故事梗概\n\n\n\n## 主题\n\n\n\n## 故事线\n\n### 主线\n\n\n\n### 副线\n\n\n"};
constexpr Both character_sheet{
    "# Characters\n\n## Protagonist\n\n**Name**:\n\n**Age**:\n\n**Personality**:\n\n**Background**:\n\n---\n\n"
    "## Supporting Cast\n\n\n\n---\n\n## Antagonist\n\n\n",
    "# 人物设定\n\n## 主角\n\n**姓名**：\n\n**年龄**：\n\n**性格**：\n\n**背景**：\n\n---\n\n## 配角\n\n\n\n---\n\n"
    "## 反派\n\n\n"};
constexpr Both world_sheet{
    "# Worldbuilding\n\n## Era\n\n\n\n## Geography\n\n\n\n## Society\n\n\n\n## Key Concepts\n\n\n",
    "# 世界观\n\n## 时代背景\n\n\n\n## 地理环境\n\n\n\n## 社会结构\n\n\n\n## 重要设定\n\n\n"};
constexpr Both notes_sheet{
    "# Notes\n\n## Inspiration\n\n\n\n## Core Conflict\n\n\n\n## Character Sketches\n\n\n\n## Ending Ideas\n\n\n",
    "# 创作笔记\n\n## 灵感来源\n\n\n\n## 核心冲突\n\n\n\n## 人物速写\n\n\n\n## 结局构想\n\n\n"};
constexpr Both cast_sheet{
    "# Cast\n\n## Main Characters\n\n**Name**:\n**Role**:\n**Bio**:\n\n---\n\n## Supporting Characters\n\n\n",
    "# 人物表\n\n## 主要人物\n\n**角色名**：\n**身份**：\n**简介**：\n\n---\n\n## 次要人物\n\n\n"};
// Index n is act n+1, paired with acts[n] in builtin_starter_files' screenplay branch.
constexpr Both act_sheets[3] = {
    {"# Act 1\n\n## Scene 1\n\n**Location**:\n**Time**:\n\n---\n\n",
     "# 第一幕\n\n## 场景一\n\n**场景**：\n**时间**：\n\n---\n\n"},
    {"# Act 2\n\n## Scene 1\n\n**Location**:\n**Time**:\n\n---\n\n",
     "# 第二幕\n\n## 场景一\n\n**场景**：\n**时间**：\n\n---\n\n"},
    {"# Act 3\n\n## Scene 1\n\n**Location**:\n**Time**:\n\n---\n\n",
     "# 第三幕\n\n## 场景一\n\n**场景**：\n**时间**：\n\n---\n\n"},
};

// Read through the chapter lambda as chapter_names[n - 1], so chapter numbers run 1 to 5; only the
// long novel uses all five.
constexpr Both chapter_names[5] = {{"Chapter 1", "第一章"},
                                   {"Chapter 2", "第二章"},
                                   {"Chapter 3", "第三章"},
                                   {"Chapter 4", "第四章"},
                                   {"Chapter 5", "第五章"}};

// The files an outline lists: those of the template's starter files that it names.
std::vector<std::string> outline_of(std::string_view id, bool chinese) {
  // Turns each pair into the form for the requested language, keeping the listed order, which
  // becomes the outline order.
  const auto pick = [&](std::initializer_list<Both> names) {
    std::vector<std::string> out;
    for (const Both& name : names) out.emplace_back(name.in(chinese));
    return out;
  };
  // These paths must equal the ones builtin_starter_files writes for "novel", in both languages.
  if (id == "novel")
    return pick({{"Chapter 1.md", "第一章.md"}, {"Chapter 2.md", "第二章.md"}, {"Chapter 3.md", "第三章.md"}});
  // The outline is the book's reading order (the export ticks what it lists):
  // a long novel's chapters in their volumes and a short story's manuscript,
  // not their planning sheets and notes.
  if (id == "long-novel") {
    // Chapters 1 to 3 sit in the first volume and 4 to 5 in the second, matching the folders
    // builtin_starter_files puts them in.
    return pick({{"Volume 1/Chapter 1.md", "第一卷/第一章.md"},
                 {"Volume 1/Chapter 2.md", "第一卷/第二章.md"},
                 {"Volume 1/Chapter 3.md", "第一卷/第三章.md"},
                 {"Volume 2/Chapter 4.md", "第二卷/第四章.md"},
                 {"Volume 2/Chapter 5.md", "第二卷/第五章.md"}});
  }
  if (id == "short-story") return pick({{"Manuscript.md", "正文.md"}});
  if (id == "screenplay") {
    return pick(
        {{"Cast.md", "人物表.md"}, {"Act 1.md", "第一幕.md"}, {"Act 2.md", "第二幕.md"}, {"Act 3.md", "第三幕.md"}});
  }
  // "blank", "blog", "journal" and any unknown id get an empty outline.
  return {};
}

}  // namespace

const std::vector<models::TemplateInfo>& builtin_templates() {
  // Built once, on the first call. These ids are what is_builtin_template accepts, and
  // template.cpp renames a user template that takes one of them.
  static const std::vector<models::TemplateInfo> list = {
      {"blank", "Blank", "Empty project with default settings", "general", true},
      {"novel", "Novel", "Novel project with chapter structure", "fiction", true},
      {"long-novel", "Long Novel",
       "Multi-volume novel with character profiles, world-building notes, and chapter folders", "fiction", true},
      {"short-story", "Short Story", "Short story with a single manuscript file and planning notes", "fiction", true},
      {"screenplay", "Screenplay", "Three-act screenplay with character list and scene structure", "fiction", true},
      {"blog", "Blog", "Blog with posts and drafts folders", "non-fiction", true},
      {"journal", "Journal", "Daily journal with date-based files", "personal", true},
  };
  return list;
}

bool is_builtin_template(std::string_view id) {
  const auto& list = builtin_templates();
  // Linear search over the seven entries, with exact, case-sensitive comparison.
  return std::any_of(list.begin(), list.end(), [&](const models::TemplateInfo& info) { return info.id == id; });
}

bool wants_chinese(std::string_view locale) {
  // Only the first two characters count, case-insensitively: "zh", "zh-CN" and "ZH_tw" give true;
  // "z", "" and "en-US" give false.
  return locale.size() >= 2 && (locale[0] == 'z' || locale[0] == 'Z') && (locale[1] == 'h' || locale[1] == 'H');
}

std::string utc_date(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  // floor rounds toward earlier days, so a time 1.5 days after the epoch falls on day 1, which
  // prints as "1970-01-02".
  auto days = floor<std::chrono::days>(now);
  // Any time before the epoch is clamped to day 0, giving "1970-01-01".
  if (days.time_since_epoch().count() < 0) days = sys_days{};
  const year_month_day date{days};
  // Sixteen bytes leave room for a four-digit year, two dashes, two two-digit fields and the
  // terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

std::vector<StarterFile> builtin_starter_files(std::string_view id, std::string_view project_name, bool chinese,
                                               std::string_view today) {
  std::vector<StarterFile> files;
  // Each call appends a file, so the vector's order is the order the files are listed and written.
  const auto add = [&](std::string_view path, std::string content) {
    files.push_back({std::string(path), std::move(content)});
  };
  // Gives the chapter's title in the chosen language; n must be 1 to 5.
  const auto chapter = [&](int n) { return std::string(chapter_names[n - 1].in(chinese)); };
  if (id == "novel") {
    // The first chapter is headed with the project's name; the later chapters with their own
    // titles.
    add(chapter(1) + ".md", heading(project_name));
    add(chapter(2) + ".md", heading(chapter(2)));
    add(chapter(3) + ".md", heading(chapter(3)));
  } else if (id == "long-novel") {
    add(chinese ? "大纲.md" : "Outline.md", std::string(outline_sheet.in(chinese)));
    add(chinese ? "人物设定.md" : "Characters.md", std::string(character_sheet.in(chinese)));
    add(chinese ? "世界观.md" : "Worldbuilding.md", std::string(world_sheet.in(chinese)));
    const std::string first = chinese ? "第一卷/" : "Volume 1/";
    const std::string second = chinese ? "第二卷/" : "Volume 2/";
    // Example: n = 4 is written to "Volume 2/Chapter 4.md", or the Chinese volume and chapter
    // names when chinese is set.
    for (int n = 1; n <= 5; ++n) add((n <= 3 ? first : second) + chapter(n) + ".md", heading(chapter(n)));
  } else if (id == "short-story") {
    add(chinese ? "正文.md" : "Manuscript.md", heading(project_name));
    add(chinese ? "创作笔记.md" : "Notes.md", std::string(notes_sheet.in(chinese)));
  } else if (id == "screenplay") {
    add(chinese ? "人物表.md" : "Cast.md", std::string(cast_sheet.in(chinese)));
    const Both acts[3] = {{"Act 1.md", "第一幕.md"}, {"Act 2.md", "第二幕.md"}, {"Act 3.md", "第三幕.md"}};
    for (int n = 0; n < 3; ++n) add(acts[n].in(chinese), std::string(act_sheets[n].in(chinese)));
  } else if (id == "blog") {
    add(chinese ? "posts/第一篇.md" : "posts/first-post.md", chinese ? heading("第一篇") : heading("My First Post"));
    // An empty file, so that the drafts folder is created when the starter files are written.
    add("drafts/.gitkeep", "");
  } else if (id == "journal") {
    // The journal's only file is named and headed by the UTC date passed in as today, in the form
    // "YYYY-MM-DD".
    add(std::string(today) + ".md", heading(today));
  }
  return files;
}

std::string builtin_project_toml(std::string_view id, std::string_view project_name, bool chinese) {
  models::ProjectConfig config;
  config.project.name = std::string(project_name);
  // Only "blog" and "journal" get their own type; every other id, "blank" included, is typed
  // "novel".
  config.project.project_type = id == "blog" ? "blog" : id == "journal" ? "journal" : "novel";
  config.outline.order = outline_of(id, chinese);
  // Example: "short-story" gets 1000 and "screenplay" 1500; every other id gets 2000.
  config.writing.daily_goal = id == "short-story" ? 1000 : id == "screenplay" ? 1500 : 2000;
  return models::write_project_toml(config, models::EmptyOutline::left_out);
}

}  // namespace kestrane::commands
