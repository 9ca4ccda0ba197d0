/*
 * Describes the settings of the two AI panels, AiTalkSettings and AiAgentSettings, joined in
 * AiSettings, and gives each its wire shape. Every field of all three shapes carries with_default.
 * The defaulted operator== compares member by member, down through the nested records.
 */
#pragma once

#include <optional>
#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::models {

/// The chat service of the AI Talk panel: an address that streams chat
/// completions, the model asked and the key sent with each request.
struct AiTalkSettings {
  std::string base_url;
  std::string api_key;
  std::string model;
  std::string system_prompt;
  // Only this field is also marked omit_if_null; as an optional<double>, an empty value and a set
  // one compare unequal, and a NaN stored here makes the settings unequal even to themselves.
  std::optional<double> temperature;

  bool operator==(const AiTalkSettings&) const = default;
};

constexpr auto wire_shape(wire::type<AiTalkSettings>) {
  return wire::record<AiTalkSettings>(
             "AiTalkSettings", "kestrane_lib::models::ai_settings",
             wire::field("base_url", &AiTalkSettings::base_url)
                 .with_default()
                 .doc("Address of the service, up to but not including \"/chat/completions\"."),
             wire::field("api_key", &AiTalkSettings::api_key)
                 .with_default()
                 .doc("Sent as a bearer token; kept only in this file, which only its owner may read."),
             wire::field("model", &AiTalkSettings::model).with_default(),
             wire::field("system_prompt", &AiTalkSettings::system_prompt).with_default(),
             wire::field("temperature", &AiTalkSettings::temperature).with_default().omit_if_null())
      .doc("The AI Talk panel's chat service.");
}

/// How the AI Agent panel runs the local agent.
struct AiAgentSettings {
  std::string cli_path;
  std::string model;
  std::string permission_mode;
  std::string system_prompt;
  // Starts true, while the strings start empty, so a default-constructed AiAgentSettings attaches
  // the project folder.
  bool attach_project_root = true;

  bool operator==(const AiAgentSettings&) const = default;
};

constexpr auto wire_shape(wire::type<AiAgentSettings>) {
  return wire::record<AiAgentSettings>(
             "AiAgentSettings", "kestrane_lib::models::ai_settings",
             wire::field("cli_path", &AiAgentSettings::cli_path)
                 .with_default()
                 .doc("The agent's executable; empty means the one found on this machine."),
             wire::field("model", &AiAgentSettings::model).with_default(),
             wire::field("permission_mode", &AiAgentSettings::permission_mode)
                 .with_default()
                 .doc("Handed to the agent as it is; empty leaves the agent's own default."),
             wire::field("system_prompt", &AiAgentSettings::system_prompt).with_default(),
             wire::field("attach_project_root", &AiAgentSettings::attach_project_root)
                 .with_default()
                 .doc("Whether the open project's folder is given to the agent as a folder it may use."))
      .doc("The AI Agent panel's agent.");
}

// Two AiSettings are equal only when every field of both talk and agent matches, temperature
// included.
struct AiSettings {
  AiTalkSettings talk;
  AiAgentSettings agent;

  bool operator==(const AiSettings&) const = default;
};

constexpr auto wire_shape(wire::type<AiSettings>) {
  return wire::record<AiSettings>("AiSettings", "kestrane_lib::models::ai_settings",
                                  wire::field("talk", &AiSettings::talk).with_default(),
                                  wire::field("agent", &AiSettings::agent).with_default())
      .doc("Settings of the two AI panels.");
}

}  // namespace kestrane::models
