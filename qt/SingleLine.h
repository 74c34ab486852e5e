#pragma once

class QLineEdit;

// Makes a field keep only the first line of what is pasted or dropped into it: the line
// break and everything after it are left out, while the text after the cursor stays.
void KeepFirstLine(QLineEdit* edit);
