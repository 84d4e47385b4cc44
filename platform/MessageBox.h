#pragma once

// Modal message boxes. With a display: a blocking SDL box. In headless mode the caption and the
// text go to the log and the call returns at once. When no display can show the box, the text
// goes to stderr.
enum class MessageBoxIcon { Error, Warning, Information };

void ShowMessageBox(const char* caption, const char* text, MessageBoxIcon icon);
// A box that ends the program: its caption and text also go to stderr (once), so a start that fails
// says why even where no box can be seen.
void ShowFatalMessageBox(const char* caption, const char* text);

// Headless runs never block on a box.
void SetHeadlessMode(bool bHeadless);
bool IsHeadlessMode();

// Tests observe the boxes; null restores the normal handling.
using MessageBoxHandler = void (*)(const char* caption, const char* text);
void SetMessageBoxHandler(MessageBoxHandler handler);
