#pragma once

// A test source with a line "// Programs: N" is built as N programs
// (tests/CMakeLists.txt), program KX_PROGRAM (from 1) of KX_PROGRAMS; each
// runs its share of the source's table, in `functions` test functions.
namespace programpart {

// The part of the table that function `function` (from 0) of this program
// runs, of parts(functions).
constexpr int part(int function, int functions)
{
    return (KX_PROGRAM - 1) * functions + function;
}

// How many parts the table is cut into, over every program.
constexpr int parts(int functions)
{
    return KX_PROGRAMS * functions;
}

} // namespace programpart
