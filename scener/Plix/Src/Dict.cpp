// Dictionaries of the script compiler.
#include "Dict.h"

#include "CompileMemory.h"

#include <cctype>
#include <cstring>

// Keeps the compiler's symbol lists: singly linked chains whose order decides which of several
// equal names a lookup finds. scdicBegin builds the four lists and resets scThis before a compile;
// afterwards symbols are added at either end, searched, detached by name, or popped off the front
// down to a given symbol. Detaching and freeing are separate steps, so a symbol has to leave its
// list before scdicFreeSymbol releases it.
scDict* scTypes = nullptr;
scDict* scSymbols = nullptr;
scDict* scExports = nullptr;
scDict* scTemporaries = nullptr;
scSymbol scThis = {};

namespace {

const char* kModule = "Dict.cpp";

// Whether every parameter part of a type string has the form of its grammar.
bool WellFormedParams(const char* s) {
    if (!s) return true;
    while (*s) {
        if (*s != '(') {
            ++s;
            continue;
        }
        ++s;
        if (*s == ')') {
            ++s;
            continue;
        }
        // Each part is a hex number with an optional "=" and second hex number, and "..." may only
        // come last: "(1a,2b=3c,...)" passes, while "(1a,)" and "(...,1a)" fail.
        for (;;) {
            if (std::strncmp(s, "...", 3) == 0) {
                s += 3;
                if (*s != ')') return false;
                break;
            }
            if (!std::isxdigit(static_cast<unsigned char>(*s))) return false;
            while (std::isxdigit(static_cast<unsigned char>(*s)))
                ++s;
            if (*s == '=') {
                ++s;
                if (!std::isxdigit(static_cast<unsigned char>(*s))) return false;
                while (std::isxdigit(static_cast<unsigned char>(*s)))
                    ++s;
            }
            if (*s == ')') break;
            if (*s != ',') return false;
            ++s;
        }
        ++s;
    }
    return true;
}

} // namespace

void scdicResetThis() {
    std::memset(&scThis, 0, sizeof(scThis));
    // The name is a literal, not compile memory, so scThis must not be handed to scdicFreeSymbol.
    scThis.name = const_cast<char*>("this");
    scThis.adr.address = -1;
    scThis.type.flags = typUSERDEFINED;
    scThis.type.params = "*";
}

void scdicBegin() {
    screcReset();
    scTypes = scdicNew();
    scSymbols = scdicNew();
    scExports = scdicNew();
    scTemporaries = scdicNew();
    scdicResetThis();
}

scDict* scdicNew() {
    scDict* dict = static_cast<scDict*>(scmemAlloc(sizeof(scDict)));
    dict->first = nullptr;
    return dict;
}

scSymbol* scdicAdd(scDict* dict, const char* name, int32_t address, uint32_t kind, const char* text) {
    scSymbol* sym = scsymNew(name);
    sym->adr.address = address;
    sym->type.flags = kind;
    sym->text = scstrdup(text);
    scdicAddFront(dict, sym);
    return sym;
}

void scdicAddFront(scDict* dict, scSymbol* sym) {
    sym->next = dict->first;
    dict->first = sym;
}

void scdicAddBack(scDict* dict, scSymbol* sym) {
    sym->next = nullptr;
    // Walking the links instead of the symbols makes an empty list no special case.
    scSymbol** at = &dict->first;
    while (*at)
        at = &(*at)->next;
    *at = sym;
}

scSymbol* scdicFind(scSymbol* first, const char* name) {
    if (!name) return nullptr;
    for (scSymbol* s = first; s; s = s->next)
        if (s->name && std::strcmp(s->name, name) == 0) return s;
    return nullptr;
}

scSymbol* scdicFirst(const scDict* dict) {
    return dict ? dict->first : nullptr;
}

scSymbol* scdicUnlink(scDict* dict, const char* name) {
    for (scSymbol** at = &dict->first; *at; at = &(*at)->next) {
        scSymbol* s = *at;
        // Only the first match is detached, so an older symbol of the same name becomes visible
        // again.
        if (s->name && name && std::strcmp(s->name, name) == 0) {
            *at = s->next;
            s->next = nullptr;
            return s;
        }
    }
    return nullptr;
}

void scdicPopUntil(scDict* dict, scSymbol* stop, void (*fn)(scSymbol*)) {
    // stop itself stays in the list; a null stop, or one that is not in the list, empties it. Each
    // symbol is detached before fn gets it, so fn may free it.
    while (dict->first && dict->first != stop) {
        scSymbol* s = dict->first;
        dict->first = s->next;
        s->next = nullptr;
        if (fn) fn(s);
    }
}

// Type strings and the parameter and default records they name may be shared by copies of the
// type (values, member-function copies), so they stay until the compile's memory is released.
void scdicFreeSymbol(scSymbol* sym) {
    if (!sym) return;
    if (!WellFormedParams(sym->type.params))
        sciCompileError(scSrc, kModule, 1, 255, "Internal compiler error at function params!");
    scmemFree(sym->name);
    scmemFree(sym);
}

void scdicFree(scDict* dict) {
    if (!dict) return;
    while (dict->first) {
        scSymbol* s = dict->first;
        dict->first = s->next;
        scmemFree(s->name);
        scmemFree(s);
    }
    scmemFree(dict);
}
