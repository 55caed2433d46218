#pragma once

// Settings the web engine reads once, before the application object exists.
namespace EngineEnvironment {

// The engine cannot sandbox its page processes when the program runs as root; only then
// is the sandbox switched off, with one line on stderr saying so. headless: render
// without any display.
void prepare(bool headless);

} // namespace EngineEnvironment
