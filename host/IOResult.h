#pragma once
// Results of scene saving and loading.

enum IOResult { IO_OK = 0, IO_END = 1, IO_ERROR = 2 };
