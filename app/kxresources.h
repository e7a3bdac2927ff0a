#pragma once

// Registers the program's embedded resources (icons, pictures, style
// sheet). The resources live in the static core library, so the
// executable and every test call this once before using them.
void kxInitResources();
