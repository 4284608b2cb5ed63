// Whether the register is inside the work of a key: a key being processed (ProcessKey, at any
// depth: a key of the keyboard, a scanned code, a handheld's order, a timed or macro key, a
// key of the PC link's remote keyboard) or a question waiting for the operator's answer
// (WaitConfirmation, which may also be asked outside a key).
#pragma once

// Held for the length of such work; scopes nest.
class KeyWork {
 public:
  KeyWork();
  ~KeyWork();
  KeyWork(const KeyWork&) = delete;
  KeyWork& operator=(const KeyWork&) = delete;
};

// True while any KeyWork is held: the work is not finished, and keys that do not come through
// it (the PC link's remote keyboard, served by the background round of its waits: a question,
// a printer or device wait, a network wait, a long run) must not start another inside it.
bool KeyWorkUnderWay();
