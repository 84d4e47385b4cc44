-- Sieve of Eratosthenes over an array, repeated: the count of primes below 200000 each time.
local n = 200000
local flags = {}
local total = 0
for round = 1, 10 do
    for i = 0, n - 1 do
        flags[i] = 1
    end
    local count = 0
    for i = 2, n - 1 do
        if flags[i] ~= 0 then
            count = count + 1
            for j = i + i, n - 1, i do
                flags[j] = 0
            end
        end
    end
    total = total + count
end
print(string.format("%d", total))
