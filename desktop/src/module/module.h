#pragma once
// The identity of the Vesk module: names, pages and versions shared by every subsystem.

#include <array>
#include <optional>
#include <string_view>

namespace vesk::module {

inline constexpr std::string_view MODULE_NAME = "Vesk";
inline constexpr std::string_view MODULE_START = "/vesk/";
inline constexpr std::string_view SERVER_APP_ID = "team";
inline constexpr std::string_view SIGNUP_TOOL = "meet";
// Reported to pages and servers; independent of the release version.
inline constexpr std::string_view SHELL_VERSION = "0.1.0";
// The version updates are compared with.
extern const std::string_view RELEASE_VERSION;
// The public server for personal accounts, as configured at build time (may be blank).
extern const std::string_view OPEN_SERVER;

inline constexpr std::string_view APP_IDENTIFIER = "org.ombe.vesk.desktop";
inline constexpr std::string_view PRODUCT_NAME = "Vesk";
inline constexpr std::string_view PRODUCT_DESCRIPTION = "Discussions, réunions et fichiers du module Vesk";
inline constexpr std::string_view PRODUCT_LICENSE = "Logiciel propriétaire. Tous droits réservés.";
// What the toolkit and the web engine speak, whatever the system's locale (BCP 47).
inline constexpr std::string_view PRODUCT_LANGUAGE = "fr-FR";

struct MenuPage {
  std::string_view id;
  std::string_view label;
  std::string_view path;
  std::string_view accelerator = {};  // left out when none; "CmdOrCtrl" is the platform's command key
};

inline constexpr std::array<MenuPage, 13> MENU_PAGES = {{
    {"home", "Accueil", "/vesk/", "CmdOrCtrl+Shift+H"},
    {"chats", "Discussions", "/vesk/?tab=chats"},
    {"activity", "Activité", "/vesk/?tab=notifications"},
    {"meetings", "Réunions", "/vesk/?tab=meetings", "CmdOrCtrl+Shift+M"},
    {"exchanges", "Échanges", "/vesk/?tab=exchanges"},
    {"rooms", "Salles de réunion", "/vesk/?tab=meetings&view=salles", "CmdOrCtrl+Shift+L"},
    {"join_code", "Rejoindre par identifiant…", "/vesk/code/", "CmdOrCtrl+Shift+J"},
    {"meeting_rules", "Règles des réunions", "/vesk/parametrage/"},
    {"files", "Mes fichiers", "/cloud/", "CmdOrCtrl+Shift+F"},
    {"recent", "Récents", "/cloud/?view=recent"},
    {"shared", "Partagés avec moi", "/cloud/?view=shared", "CmdOrCtrl+Shift+P"},
    {"recordings", "Enregistrements de réunions", "/cloud/?view=meetings"},
    {"trash", "Corbeille", "/cloud/?view=trash"},
}};

// Exact, case-sensitive look-up by id; the first matching row.
std::optional<MenuPage> find_menu_page(std::string_view id);

// OPEN_SERVER trimmed of white space; empty when the build offers no public server.
std::string_view open_server_trimmed();

}  // namespace vesk::module
