#pragma once
// The maker's notice and web address that both programs show. They are held enciphered in the program and deciphered
// under the built-in pass phrase (each text in a pass of its own), so a key file does not change them.
#include <QString>

// "Copyright (C) 2011-2026 Sevanto Developers"
QString MakerNoticeLine1();
// "All rights reserved"
QString MakerNoticeLine2();
// "www.sevanto.example.org" (no scheme)
QString MakerWebAddress();
