// What the Windows tests and their console-window helper share: a command
// line made of arguments, and keys pressed into a console.
#pragma once

#include <windows.h>

#include <string>

namespace devantrel::testing {

// Appends one argument as the C runtime's command-line parser takes it apart
// again: quoted, with backslashes doubled before a quote and at the end.
void appendQuoted(std::wstring& line, const std::wstring& arg);

// Presses and releases the key `key` typing `c`, with the control keys
// `state` held, in the console whose input is `in`.
void pressKey(HANDLE in, wchar_t c, WORD key, DWORD state = 0);

}  // namespace devantrel::testing
