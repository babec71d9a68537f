/*
 * Finds a process's main window by walking the top-level windows. It uses that window to move this
 * process's console inside another process's window, or to show a message box over a given owner.
 */
#include <windows.h>

#include <string>

#include "platform/console_embedding.h"
#include "platform/host.h"

namespace zentup::platform {

namespace {

struct WindowSearch {
  DWORD processId = 0;
  HWND found = nullptr;
};

// The first top-level window, in the system's order, of the process that is visible and has
// no owner: the process's main window (for a console program, its console window).
BOOL CALLBACK takeMainWindow(HWND window, LPARAM context) {
  // context is the WindowSearch that mainWindowOf passed to EnumWindows.
  auto* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || GetWindow(window, GW_OWNER) != nullptr || !IsWindowVisible(window)) {
    return TRUE;
  }
  search->found = window;
  // FALSE stops EnumWindows at the first match.
  return FALSE;
}

HWND mainWindowOf(DWORD processId) {
  WindowSearch search;
  search.processId = processId;
  EnumWindows(takeMainWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

void* embedConsoleWindow(unsigned int parentProcessId) {
  const HWND parent = mainWindowOf(parentProcessId);
  const HWND console = mainWindowOf(GetCurrentProcessId());
  // When either window is missing nothing is moved, and the console window, possibly null, is
  // still returned.
  if (parent == nullptr || console == nullptr) return console;
  RECT area{};
  GetWindowRect(parent, &area);
  const WindowPlacement placement =
      embeddedConsolePlacement(WindowRect{area.left, area.top, area.right, area.bottom});
  const LONG_PTR style = GetWindowLongPtrA(console, GWL_STYLE);
  // Clearing WS_SYSMENU takes the system menu and its close box off the embedded console.
  SetWindowLongPtrA(console, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_SYSMENU));
  // Once SetParent makes the console a child window, MoveWindow takes coordinates relative to the
  // parent's client area.
  SetParent(console, parent);
  MoveWindow(console, placement.x, placement.y, placement.width, placement.height, TRUE);
  return console;
}

void showModalNotice(void* owner, const std::string& caption, const std::string& text) {
  // With a null owner the box has no owner window.
  MessageBoxA(static_cast<HWND>(owner), text.c_str(), caption.c_str(), MB_OK);
}

}  // namespace zentup::platform
