// ItemSettings blocks of the level script: the entries that link buttons, key cards and
// triggers to the items they drive and tune the level's items (timers, paths, extents, laser
// motion, fields and forces) after the item factory has made them with their defaults.
//
// The block is outside input and the parser distrusts it: every name is read as a whole
// token (a name longer than kItemSettingsNameMax characters finds no item), every number that
// is not finite counts as 0 with a log line, a key writes only into items of its own class,
// and an entry whose item is missing or of the wrong kind logs its line and writes nothing.
// Its unread values stay in the file, where they are skipped as unknown tokens ("Skip : %s").
#pragma once

class ScriptFile;

// The level script reader's token buffer, which it hands to every block parser.
constexpr int kScriptTokenBufferSize = 100000;
// The longest item name an entry can name.
constexpr int kItemSettingsNameMax = 127;

// Block parser of the level script. When token (a buffer of kScriptTokenBufferSize bytes)
// is "ItemSettings" (case ignored), reads the whole block from file up to its "}" or the
// end of the file, using token for its own tokens, and leaves token empty; any other token
// is left alone. The level's items must exist (the item manager is created on first use).
void ParseItemSettings(char* token, ScriptFile& file);
