#pragma once

// Call before the application object is made: the web engine needs shared GL
// contexts, and its sandbox cannot run as root (only then is it turned off).
void PrepareWebEngine();
