#pragma once
// Argument records of the engine facade's C-style interface. Every text is NUL-terminated,
// owned by the caller and used only during the call.
#include <cstdint>

using Zel_Int = std::int32_t;

typedef struct Zel_String_Array_Structure {
  Zel_Int number;
  const char **values;
} Zel_String_Array;

typedef struct Zel_Variable_Structure {
  const char *name;
  Zel_Int int_value;
  const char *str_value;
} Zel_Variable;

typedef struct Zel_Variable_Array_Structure {
  Zel_Int number;
  Zel_Variable *values;
} Zel_Variable_Array;

typedef struct Zel_Num_Variable_Structure {
  const char *name;
  Zel_Int int_value;
} Zel_Num_Variable;

typedef struct Zel_Num_Variable_Array_Structure {
  Zel_Int number;
  Zel_Num_Variable *values;
} Zel_Num_Variable_Array;

typedef struct Zel_RelSpec_Structure {
  const char *name;
  Zel_Int int_dir;
} Zel_RelSpec;

typedef struct Zel_RelSpec_Array_Structure {
  Zel_Int number;
  Zel_RelSpec *rel_specs;
} Zel_RelSpec_Array;
