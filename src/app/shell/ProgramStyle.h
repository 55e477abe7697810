#pragma once

// The program's calm dark look for every window: the Fusion style over a
// near-black palette with one accent colour. Call once the application exists.
void ApplyProgramStyle();
