#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::log {

enum class Level { Trace, Debug, Info, Warn, Error };

/// Which events reach the log: a list of directives, each a target prefix
/// (empty for every target) and the least severe level it lets through.
class Filter {
 public:
  /// A comma-separated list of `level` or `target=level` pieces; level words
  /// are trace, debug, info, warn, error and off in any case. Empty pieces are
  /// skipped, so "" and "," give a filter that lets nothing through. Any piece
  /// that does not parse spoils the whole list.
  static std::optional<Filter> parse(std::string_view spec);

  /// "kestrane=debug": everything of this program, nothing of the libraries.
  static Filter default_filter();

  /// The longest directive whose target is a prefix of `target` decides; on a
  /// tie the later one. No matching directive means the event is dropped.
  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;
    std::optional<Level> least;  // nullopt: off
  };
  std::vector<Directive> directives_;
};

/// The filter from the value of the filter variable: unset or not UTF-8 gives
/// the default, an unparsable value gives the default, "" lets nothing through.
Filter filter_from_env(const char* value);

}  // namespace kestrane::log
