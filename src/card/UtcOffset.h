#pragma once

// How many whole hours the PC's clock is ahead of UTC now (-23 to 23); any minutes
// are cut off, so +5:30 is 5 and -3:30 is -3.
int GetUtcOffsetHours();
