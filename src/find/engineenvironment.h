#pragma once

// Settings the web engine reads once, before the application object exists.
namespace EngineEnvironment {

// The engine cannot sandbox its page processes when the program runs as root; only then
// is the sandbox switched off, with one line on stderr saying so. headless: render
// without any display. Every page's script heap is capped (ScriptHeapMiB), unless the
// user's own QTWEBENGINE_CHROMIUM_FLAGS already set V8's flags.
void prepare(bool headless);

// The script heap of a video site's page stays within a few hundred MiB; 1 GiB leaves it
// ample room, while a page that hoards memory dies with its process at about 1.1 GiB
// instead of about 3.6 GiB, where V8's own limit would let it grow.
inline constexpr int ScriptHeapMiB = 1024;

} // namespace EngineEnvironment
