#pragma once
// The keys by which rows changed through a recordset are written back.
void registerTableKeys();
