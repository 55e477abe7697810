#pragma once

// Whole hours of the PC's current offset from UTC (-23 to 23); minutes are dropped,
// so +5:30 gives 5 and -3:30 gives -3.
int GetUtcOffsetHours();
