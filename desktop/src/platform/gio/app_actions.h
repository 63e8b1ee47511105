#pragma once
// The predefined menu items of both backends: each one's application action, exported on the
// session bus with the single instance (what GNOME Shell and desktop-entry actions activate, "app."
// in GTK's menus), and its label when the menu gives none.

#include <gio/gio.h>

#include <string>

#include "platform/platform.h"

namespace vesk::platform::gio {

struct PredefinedItem {
  MenuItem::Kind kind;
  const char* action;
  const char* label;
};

inline constexpr PredefinedItem PREDEFINED_ITEMS[] = {
    {MenuItem::Kind::About, "about", "À propos"},
    {MenuItem::Kind::Quit, "quit", "Quitter"},
    {MenuItem::Kind::Undo, "undo", "Annuler"},
    {MenuItem::Kind::Redo, "redo", "Rétablir"},
    {MenuItem::Kind::Cut, "cut", "Couper"},
    {MenuItem::Kind::Copy, "copy", "Copier"},
    {MenuItem::Kind::Paste, "paste", "Coller"},
    {MenuItem::Kind::SelectAll, "select-all", "Tout sélectionner"},
    {MenuItem::Kind::Fullscreen, "fullscreen", "Plein écran"},
    {MenuItem::Kind::Minimize, "minimize", "Réduire"},
    {MenuItem::Kind::Maximize, "maximize", "Agrandir"},
    {MenuItem::Kind::CloseWindow, "close-window", "Fermer la fenêtre"},
};

// The custom items share one action whose parameter is the item's id.
inline constexpr const char* CUSTOM_ACTION = "custom";

inline const PredefinedItem* predefined_item(MenuItem::Kind kind) {
  for (const PredefinedItem& item : PREDEFINED_ITEMS) {
    if (item.kind == kind) return &item;
  }
  return nullptr;
}

// Runs an activated item on the UI thread: a predefined kind, or Custom with the item's id.
using AppActionHandler = void (*)(gpointer data, MenuItem::Kind kind, const std::string& custom_id);

// Adds the custom items' action and one action per predefined item to the application.
void add_app_actions(GActionMap* application, AppActionHandler handler, gpointer data);

}  // namespace vesk::platform::gio
