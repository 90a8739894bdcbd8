// putenv(), getenv() and $_ENV of the embedded runtime: the request's
// variables and the script's own table, never the server's environment.
// The handlers are entered from PHP and call back into it (which may
// longjmp): they hold only trivially destructible locals.
#ifdef ZORVANE_PHP

#include "internal/PHPEnvironment.h"
#include "internal/PHPSapi.h"

#include "ScriptVariables.h"

#include <ext/standard/basic_functions.h>

#include <cstring>

namespace {

// The runtime's own environment import, saved by installScriptEnvironment before it puts
// importRequestEnvironment in its place; it is called only when no request is running.
void (*originalImport)(zval* array) = nullptr;

// Each request variable becomes a string entry, and a later variable of the same name replaces an
// earlier one in the array. Null variables add nothing.
void addRequestVariables(const ScriptVariables* variables, zval* array)
{
    if (variables == nullptr) return;
    for (size_t i = 0; i < variables->count(); i++) {
        zval value;
        ZVAL_STRING(&value, variables->value(i));
        zend_symtable_str_update(Z_ARRVAL_P(array), variables->name(i), strlen(variables->name(i)), &value);
    }
}

// $_ENV (with "E" in variables_order) and getenv() without a name. PHP-FPM
// clears its workers' environment and fills it with the request's variables:
// the same here.
void importRequestEnvironment(zval* array)
{
    // With no request context (start-up or shutdown), the saved import fills the array. It is set
    // here because the hook is installed only after it is saved.
    PHPRequestContext* context = currentPHPContext();
    if (context == nullptr) {
        originalImport(array);
        return;
    }
    addRequestVariables(context->variables, array);
}

PHPScriptEnvironment* currentEnvironment()
{
    PHPRequestContext* context = currentPHPContext();
    return context != nullptr ? context->environment : nullptr;
}

// putenv(string $assignment): bool
void scriptPutenv(INTERNAL_FUNCTION_PARAMETERS)
{
    char* setting = nullptr;
    size_t length = 0;
    ZEND_PARSE_PARAMETERS_START(1, 1)
    Z_PARAM_STRING(setting, length)
    ZEND_PARSE_PARAMETERS_END();
    // A setting with no name ("" or "=x") throws a ValueError, and RETURN_THROWS leaves without a
    // return value.
    if (length == 0 || setting[0] == '=') {
        zend_argument_value_error(1, "must have a valid syntax");
        RETURN_THROWS();
    }
    // The change goes only into the script's own table, never into the process environment.
    // Without a request, or when storing fails, putenv returns false.
    PHPScriptEnvironment* environment = currentEnvironment();
    RETURN_BOOL(environment != nullptr && environment->change(setting, length));
}

// The process environment as an array, with the script's changes applied.
void applyChanges(const PHPScriptEnvironment& environment, zval* array)
{
    // Changes are applied in table order: a set entry overwrites the request variable's entry, and
    // an unset one deletes it. For example, putenv("A=1") and then putenv("A") leave A absent.
    const auto& changes = environment.changes();
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        const char* name = it->first.data();
        size_t nameLength = it->first.size();
        if (it->second.set) {
            zval value;
            ZVAL_STRINGL(&value, it->second.value.data(), it->second.value.size());
            zend_symtable_str_update(Z_ARRVAL_P(array), name, nameLength, &value);
        } else {
            zend_symtable_str_del(Z_ARRVAL_P(array), name, nameLength);
        }
    }
}

// getenv(?string $name = null, bool $local_only = false): array|string|false
// What the script set with putenv(), else the request's variable; with
// `local_only` only what the script set.
void scriptGetenv(INTERNAL_FUNCTION_PARAMETERS)
{
    char* name = nullptr;
    size_t length = 0;
    bool localOnly = false;
    ZEND_PARSE_PARAMETERS_START(0, 2)
    Z_PARAM_OPTIONAL
    Z_PARAM_STRING_OR_NULL(name, length)
    Z_PARAM_BOOL(localOnly)
    ZEND_PARSE_PARAMETERS_END();
    PHPRequestContext* context = currentPHPContext();
    if (context == nullptr || context->environment == nullptr) RETURN_FALSE;
    // Without a name, the result is the request's variables with the script's changes laid over
    // them.
    if (name == nullptr) {
        array_init(return_value);
        addRequestVariables(context->variables, return_value);
        applyChanges(*context->environment, return_value);
        return;
    }
    const char* value = nullptr;
    size_t valueLength = 0;
    // The script's table is looked at first. A name the script removed with putenv("X") gives
    // false even when the request has X; only an Unchanged name falls through to the request
    // variables.
    switch (context->environment->query(name, length, value, valueLength)) {
    case PHPScriptEnvironment::Lookup::Set:
        RETURN_STRINGL(value, valueLength);
    case PHPScriptEnvironment::Lookup::Unset:
        RETURN_FALSE;
    case PHPScriptEnvironment::Lookup::Unchanged:
        break;
    }
    value = localOnly ? nullptr : findRequestVariable(context->variables, name, length);
    if (value == nullptr) RETURN_FALSE;
    RETURN_STRING(value);
}

// Gives the internal function record so that its handler can be replaced. It returns null for a
// name that is missing or not an internal function.
zend_internal_function* findFunction(const char* name)
{
    auto* function = static_cast<zend_function*>(zend_hash_str_find_ptr(CG(function_table), name, strlen(name)));
    if (function == nullptr || function->type != ZEND_INTERNAL_FUNCTION) return nullptr;
    return &function->internal_function;
}

} // namespace

// "NAME=value" stores a set entry split at the first '='. For example, "PATH=/x" (length 7) gives
// a name of 4 bytes and a value of 7-4-1 = 2 bytes. A setting without '=' stores an unset entry,
// and a later change of the same name replaces the earlier one. Allocation failure yields false
// instead of an exception reaching PHP.
bool PHPScriptEnvironment::change(const char* setting, size_t length) noexcept
{
    try {
        const char* equals = static_cast<const char*>(memchr(setting, '=', length));
        if (equals == nullptr) {
            table[std::string(setting, length)] = Change {false, std::string()};
        } else {
            size_t nameLength = static_cast<size_t>(equals - setting);
            table[std::string(setting, nameLength)]
                = Change {true, std::string(equals + 1, length - nameLength - 1)};
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Linear search with an exact match: the prefix comparison plus the terminator check keep name
// "HOST" from matching "HOSTNAME". The first match wins.
const char* findRequestVariable(const ScriptVariables* variables, const char* name, size_t length) noexcept
{
    if (variables == nullptr) return nullptr;
    for (size_t i = 0; i < variables->count(); i++) {
        const char* candidate = variables->name(i);
        if (strncmp(candidate, name, length) == 0 && candidate[length] == '\0') return variables->value(i);
    }
    return nullptr;
}

PHPScriptEnvironment::Lookup PHPScriptEnvironment::query(
    const char* name, size_t length, const char*& value, size_t& valueLength) const noexcept
{
    auto it = table.find(std::string_view(name, length));
    if (it == table.end()) return Lookup::Unchanged;
    if (!it->second.set) return Lookup::Unset;
    value = it->second.value.data();
    valueLength = it->second.value.size();
    return Lookup::Set;
}

void installScriptEnvironment()
{
    zend_internal_function* putenvFunction = findFunction("putenv");
    zend_internal_function* getenvFunction = findFunction("getenv");
    // The comparison keeps a second call from saving this hook as the original, which would make
    // the no-request fallback call itself.
    if (php_import_environment_variables != importRequestEnvironment) {
        originalImport = php_import_environment_variables;
        php_import_environment_variables = importRequestEnvironment;
    }
    // If either function is missing, neither handler is replaced, although the $_ENV hook already
    // is.
    if (putenvFunction == nullptr || getenvFunction == nullptr) return;
    getenvFunction->handler = scriptGetenv;
    putenvFunction->handler = scriptPutenv;
}

#endif
