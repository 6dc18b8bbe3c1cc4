// SPDX-License-Identifier: AGPL-3.0-or-later
// Loads the shared MuPDF library at the engine's first call into it. Programs link the stand-ins
// MupdfStubs.cmake writes instead of the library itself: mapping and relocating it (and the
// libraries only it brings) cost every start a few milliseconds, though a start that shows no
// document never calls it. Each stand-in jumps through its slot; an empty slot comes here first,
// by corvanelle_mupdf_bind, which keeps the caller's arguments as they were.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
extern void *corvanelle_mupdf_slots[];
extern const char corvanelle_mupdf_names[];
extern const unsigned corvanelle_mupdf_name_offsets[];
extern const unsigned corvanelle_mupdf_function_count;
__attribute__((visibility("hidden"))) void *corvanelle_mupdf_resolve(unsigned index);
}

// The caller's argument registers (integer, vector and the vector count of a variadic call) are
// kept around the lookup, then the call goes on to the library's function as if made directly.
// Entered with the stack as at the function's entry (8 past a 16-byte boundary): the frame
// pointer and eight registers bring it to a boundary, and the vector save area keeps it there.
__asm__(".text\n"
        ".globl corvanelle_mupdf_bind\n"
        ".hidden corvanelle_mupdf_bind\n"
        ".type corvanelle_mupdf_bind,@function\n"
        ".balign 16\n"
        "corvanelle_mupdf_bind:\n"
        " pushq %rbp\n"
        " movq %rsp,%rbp\n"
        " pushq %rax\n pushq %rdi\n pushq %rsi\n pushq %rdx\n"
        " pushq %rcx\n pushq %r8\n pushq %r9\n pushq %r10\n"
        " subq $128,%rsp\n"
        " movdqu %xmm0,0(%rsp)\n movdqu %xmm1,16(%rsp)\n movdqu %xmm2,32(%rsp)\n"
        " movdqu %xmm3,48(%rsp)\n movdqu %xmm4,64(%rsp)\n movdqu %xmm5,80(%rsp)\n"
        " movdqu %xmm6,96(%rsp)\n movdqu %xmm7,112(%rsp)\n"
        " movl %r11d,%edi\n"
        " call corvanelle_mupdf_resolve\n"
        " movq %rax,%r11\n"
        " movdqu 0(%rsp),%xmm0\n movdqu 16(%rsp),%xmm1\n movdqu 32(%rsp),%xmm2\n"
        " movdqu 48(%rsp),%xmm3\n movdqu 64(%rsp),%xmm4\n movdqu 80(%rsp),%xmm5\n"
        " movdqu 96(%rsp),%xmm6\n movdqu 112(%rsp),%xmm7\n"
        " addq $128,%rsp\n"
        " popq %r10\n popq %r9\n popq %r8\n popq %rcx\n"
        " popq %rdx\n popq %rsi\n popq %rdi\n popq %rax\n"
        " popq %rbp\n"
        " jmp *%r11\n"
        ".size corvanelle_mupdf_bind,.-corvanelle_mupdf_bind\n");

namespace {

[[noreturn]] void cannotGoOn(const char *what, const char *detail)
{
    std::fprintf(stderr, "the document engine cannot go on: %s (%s)\n", what, detail ? detail : "");
    std::abort();
}

// Where the program was linked to find it: its own library folder (lib/corvanelle beside the
// program, installed or in the build tree), then the build tree's, then the loader's search.
void *openLibrary()
{
    std::string candidates[3];
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string folder(self, size_t(length));
        folder.erase(folder.find_last_of('/') + 1);
        candidates[0] = folder + "../lib/corvanelle/libcorvanelle_mupdf.so";
    }
    candidates[1] = CORVANELLE_MUPDF_BUILD_PATH;
    candidates[2] = "libcorvanelle_mupdf.so";
    const char *error = nullptr;
    for (const std::string &path : candidates) {
        if (path.empty())
            continue;
        if (void *library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL))
            return library;
        error = dlerror();
    }
    cannotGoOn("the MuPDF library cannot be loaded", error);
}

} // namespace

void *corvanelle_mupdf_resolve(unsigned index)
{
    if (index >= corvanelle_mupdf_function_count)
        cannotGoOn("a call into MuPDF has no slot", nullptr);
    static void *const library = openLibrary(); // once, whichever thread calls first
    const char *name = corvanelle_mupdf_names + corvanelle_mupdf_name_offsets[index];
    void *function = dlsym(library, name);
    if (!function)
        cannotGoOn("the MuPDF library lacks a function", name);
    // Two threads may both look the same one up: they store the same address.
    __atomic_store_n(&corvanelle_mupdf_slots[index], function, __ATOMIC_RELEASE);
    return function;
}
