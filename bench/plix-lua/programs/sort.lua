-- Array fill, sum and insertion sort; the checksum covers the sorted order.
local n = 10000
local a = {}
local x = 12345
local sum = 0
for i = 0, n - 1 do
    x = ((x * 1103515245) + 12345) & 2147483647
    a[i] = x % 100000
    sum = sum + a[i]
end
for i = 1, n - 1 do
    local v = a[i]
    local j = i - 1
    while j >= 0 and a[j] > v do
        a[j + 1] = a[j]
        j = j - 1
    end
    a[j + 1] = v
end
local check = 0
local bad = 0
for i = 0, n - 1 do
    check = ((check * 31) + a[i]) % 1000003
    if i > 0 and a[i - 1] > a[i] then bad = bad + 1 end
end
print(((sum % 1000) * 1000000) + check + (bad * 1000))
