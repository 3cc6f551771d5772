// Where the archive being read comes from: a local file or an HTTP server.
#pragma once

/// Opens the archive named `archive_name` for reading and sets input_is_socket. A name that
/// begins with "http://" is fetched over HTTP (the name is cut in place). Ends the process
/// with a message when the source cannot be opened.
int open_archive_source(char* archive_name);
