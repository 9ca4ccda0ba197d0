/* What the shell and its web process extension say to each other about a
 * large reply (core/src/shell/ipc_bridge.cpp, kestrane_web_extension.c).
 *
 * The shell sends the page a user message of this name whose parameters are
 * "(sts)": the token the page claimed, the size in bytes of the file that
 * comes with it, and the rest of the reply, with one descriptor: a sealed
 * memory file. When the rest is empty the file holds the reply's UTF-8 text;
 * otherwise it holds the value of the reply's longest string as UTF-16 code
 * units (the machine's order), and the rest is the reply's JSON with the token
 * in that string's place. The extension answers with a message of the same name whose parameter is a
 * boolean: true when the page's receiver took the text. */
#ifndef KESTRANE_HELD_REPLY_MESSAGE_H
#define KESTRANE_HELD_REPLY_MESSAGE_H

#define KESTRANE_HELD_REPLY_MESSAGE "kestrane-held-reply"
/* The file name of the extension in its folder, which holds nothing else. */
#define KESTRANE_WEB_EXTENSION_FILE "libkestrane-web-extension.so"
/* The largest reply the extension takes (the shell holds no more at once). */
#define KESTRANE_HELD_REPLY_MAX_BYTES ((unsigned long long)512 << 20)

#endif
