// A file layer for SQLite that reads the database file ahead in large pieces
// while it is read in order, so that a full table scan costs one system call
// per half megabyte instead of one per page. Reads out of order go straight to
// the file. The window is dropped whenever SQLite takes or releases a lock, so
// what it serves is never older than the read transaction.
#pragma once

namespace quillmere {

// The name of the layer, registered on first use (never as the default); null
// when SQLite refuses it, in which case files are opened the ordinary way.
const char* ReadAheadVfsName();

}  // namespace quillmere
