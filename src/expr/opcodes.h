// The operations of the problem language and the table that describes them.
#pragma once

#include <cstdint>

/// Every operation an expression node can carry. The values are the rows of the opcode table.
enum class opcode : std::uint8_t {
    // clang-format off
    undef = 0, realzero, realval, xcoord, ycoord, zcoord, tcoord, varble, vardot, jump, jump1,
    eigvec, param, stageparam, stageval, fargop, voljac, lambda, mode, febasis, treestring,
    tableval, xferval, fitfun, SAVE, LUMP, partfun, globalmin, globalmax, timemin, timemax,
    areaint, volint, surfint, bdryint, timeint, minspot, maxspot, jelem, deltat, dotwate, valop,
    sumvar, cellsize, error,

    negateop = 45, intpower, square, sqrt, abs, acosop, asinop, atanop, besjop, besyop, besiop,
    beskop, cosop, coshop, erfcop, erfop, expop, log10op, logop, recipop, signop, sinop, sinhop,
    tanop, tanhop, ustepf, upfactor, lognot, passive, gamma, eifun, expint, randomf, arrayref,
    fuzzop, bxposop, byposop, bzposop,

    addop = 83, subop, mulop, divop, modop, powerop, atan2op, minop, maxop, urampf, upulsef,
    ltnop, leqop, equop, neqop, geqop, gtrop, logor, logand, gammai,

    integral = 103, bintegral,

    deriv = 105, vdiv, grad, vcurl, scurl, del2,

    complex0 = 111, complexf, clength, creal, cimag, cexpf,

    nullvector = 117, vector, vdot, vcross, vlength, vlength2, vxcomp, vycomp, vzcomp, vncomp,
    vtcomp, unormop,

    ifthen = 129, smoothif, rampif, floor, ceil, pointvec, pointval, function, sumop, evalop,
    subdef, subref, kkkrhs, kkktime, kkkord, kkkxyz, cubicf, cubicg,

    lastop = 147  ///< closes the table; no node carries it
    // clang-format on
};

/// The families of operations, each a contiguous run of opcodes.
enum class opclass : std::uint8_t {
    leafop = 0,
    unop,
    binop,
    integrop,
    derivop,
    complexop,
    vectorop,
    weirdop
};

constexpr opclass class_of(opcode op) {
    if (op < opcode::negateop) return opclass::leafop;
    if (op < opcode::addop) return opclass::unop;
    if (op < opcode::integral) return opclass::binop;
    if (op < opcode::deriv) return opclass::integrop;
    if (op < opcode::complex0) return opclass::derivop;
    if (op < opcode::nullvector) return opclass::complexop;
    if (op < opcode::ifthen) return opclass::vectorop;
    return opclass::weirdop;
}

/// One row of the opcode table.
struct opcode_info {
    int arity;                 ///< default number of children
    const char* name;          ///< identifier in listings
    const char* display_name;  ///< shown in messages
    bool commutative = false;
};

const opcode_info& info_of(opcode op);

/// True for the operations whose index is the number of a global-operator record.
constexpr bool is_global_operator(opcode op) {
    return (op >= opcode::fitfun && op <= opcode::jelem && op != opcode::partfun &&
            op != opcode::areaint) ||
           op == opcode::valop;
}
