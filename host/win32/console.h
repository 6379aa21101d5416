#pragma once

// Diagnostic output: attach to the parent's console (a command prompt), or
// open one when running under a debugger; otherwise there is none.
void PrepareConsole();
void OpenConsoleForOutput();
